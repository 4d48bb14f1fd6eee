// AES-CTR with HMAC and AES-GCM packets as a hostile peer would seal them: a
// mirror sender holding the peer's side of the same keys encrypts and
// authenticates packets whose length field, padding length and size come
// from the input, and the parser reads the stream in chunks of varying size.
// Errors are the expected outcome; nothing may crash, hang or allocate by a
// length the peer claims beyond the parser's bound.

#include "FuzzInput.h"
#include "FuzzQuiet.h"
#include "SSH/AESCTRTransportProtection.h"
#include "WireSSH/Wire/AES128GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/AES256GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/SSHPacketParser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using vorel::net::ByteBuffer;

const std::vector<wiressh::WireSSHTransportProtectionScheme>& schemes()
{
    static const std::vector<wiressh::WireSSHTransportProtectionScheme> all = [] {
        auto list = vorel::legacyTransportProtections();
        list.push_back(wiressh::WireSSHTransportProtectionScheme::of<wiressh::AES128GCMOpenSSHTransportProtection>());
        list.push_back(wiressh::WireSSHTransportProtectionScheme::of<wiressh::AES256GCMOpenSSHTransportProtection>());
        return list;
    }();
    return all;
}

wiressh::SymmetricKey key(std::size_t size, std::uint8_t fill)
{
    return wiressh::SymmetricKey(std::vector<std::uint8_t>(size, fill));
}

// Keys for one side; the mirror has inbound and outbound swapped.
wiressh::WireSSHSessionKeys keys(const wiressh::ExpectedKeySizes& sizes, bool mirror)
{
    std::vector<std::uint8_t> a(sizes.ivSize, 0x11), b(sizes.ivSize, 0x22);
    wiressh::WireSSHSessionKeys k{a, b, key(sizes.encryptionKeySize, 0x33), key(sizes.encryptionKeySize, 0x44),
        key(sizes.macKeySize, 0x55), key(sizes.macKeySize, 0x66)};
    if (mirror) {
        std::swap(k.initialInboundIV, k.initialOutboundIV);
        std::swap(k.inboundEncryptionKey, k.outboundEncryptionKey);
        std::swap(k.inboundMACKey, k.outboundMACKey);
    }
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    vorel::fuzz::FuzzInput in(data, size);
    const auto& scheme = schemes()[in.number(1) % schemes().size()];
    const std::size_t chunk = 1 + in.number(1) % 200;
    const auto sender = scheme.make(keys(scheme.keySizes, true));
    const auto receiver = scheme.make(keys(scheme.keySizes, false));

    ByteBuffer wire;
    std::uint32_t sequence = 0;
    while (!in.empty() && sequence < 64) {
        const std::uint32_t mode = in.number(1);
        const std::uint32_t bodySize = in.number(2) % 4096;
        const std::uint32_t claimed = in.number(4);
        ByteBuffer packet;
        const auto body = in.take(bodySize);
        // Mostly the true length, so packets get past the first check;
        // sometimes any length at all.
        packet.writeInteger<std::uint32_t>(mode & 1 ? claimed : static_cast<std::uint32_t>(body.size()));
        packet.writeBytes(body);
        // Padding to the block size as a sender would, unless told otherwise.
        if (mode & 2) {
            const std::size_t aligned = scheme.cipherBlockSize;
            const std::size_t counted = packet.readableBytes() - (receiver->lengthEncrypted() ? 0 : 4);
            for (std::size_t n = counted % aligned; n != 0 && n < aligned; ++n) packet.writeInteger<std::uint8_t>(0);
        }
        try {
            sender->encryptPacket(packet, sequence++);
        } catch (const std::exception&) {
            continue;
        }
        wire.writeBytes(packet.readableView());
    }

    wiressh::SSHPacketParser parser(false);
    try {
        const std::string version = "SSH-2.0-mirror\r\n";
        parser.append(std::span(reinterpret_cast<const std::uint8_t*>(version.data()), version.size()));
        if (!parser.nextPacket()) return 0;
        parser.installProtection(receiver);
        const auto bytes = wire.readableView();
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
            parser.append(bytes.subspan(offset, std::min(chunk, bytes.size() - offset)));
            while (auto message = parser.nextPacket()) message->description();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
