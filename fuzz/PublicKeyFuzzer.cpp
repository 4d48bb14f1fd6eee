// Public keys as a server or a file gives them: OpenSSH public-key lines,
// the wire form of host keys and certificates, and the known_hosts file.
// A key that reads must write back to the same bytes and read again equal;
// errors are the expected outcome of most inputs.

#include "FuzzQuiet.h"
#include "SSH/HostKeyStore.h"
#include "WireSSH/KeyExchange/WireSSHCertifiedPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void roundTrip(const wiressh::WireSSHPublicKey& key)
{
    key.description();
    key.keyPrefix();
    vorel::net::ByteBuffer written;
    wiressh::writeSSHHostKey(written, key);
    const auto again = wiressh::readSSHHostKey(written);
    if (!again || !(*again == key)) std::abort();
    const auto fromLine = wiressh::WireSSHPublicKey::initOpenSSHPublicKey(key.openSSHPublicKeyText());
    if (!(fromLine == key)) std::abort();
}

void knownHosts(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = QDir::tempPath().toStdString() + "/known_hosts_fuzzer." + std::to_string(::getpid());
    {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    vorel::HostKeyStore store(path);
    const auto lines = store.serializedLines();
    for (const std::string& line : lines) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string keyLine = line.substr(space + 1);
        vorel::hostKeyFingerprint(keyLine);
        const std::size_t colon = line.rfind(':', space);
        if (colon == std::string::npos) continue;
        const int port = std::atoi(line.c_str() + colon + 1);
        store.lookup(line.substr(0, colon), port, keyLine);
    }
    QFile::remove(QString::fromStdString(path));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    if (size == 0) return 0;
    const std::uint8_t mode = data[0] % 3;
    ++data;
    --size;
    try {
        if (mode == 0) {
            const std::string_view line(reinterpret_cast<const char*>(data), size);
            vorel::hostKeyFingerprint(line);
            roundTrip(wiressh::WireSSHPublicKey::initOpenSSHPublicKey(line));
        } else if (mode == 1) {
            auto buffer = vorel::net::ByteBuffer::fromBytes(std::span(data, size));
            if (auto key = wiressh::readSSHHostKey(buffer)) roundTrip(*key);
        } else {
            knownHosts(data, size);
        }
    } catch (const std::exception&) {
    }
    return 0;
}
