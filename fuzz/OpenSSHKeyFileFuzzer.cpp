// OpenSSH private-key files on hostile input: as text, and as a binary body
// wrapped in armour so the reader gets past the base64. Errors are the
// expected outcome; no input may crash or read out of bounds.

#include "FuzzQuiet.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/SSHKeyError.h"
#include "WireSSH/Wire/Base64.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    std::string text;
    if (data[0] % 2 == 0) {
        text.assign(reinterpret_cast<const char*>(rest.data()), rest.size());
    } else {
        text = "-----BEGIN OPENSSH PRIVATE KEY-----\n" + wiressh::base64Encode(rest)
             + "\n-----END OPENSSH PRIVATE KEY-----\n";
    }
    try {
        vorel::readOpenSSHPrivateKeyMaterial(text);
    } catch (const vorel::SSHKeyError&) {
    }
    // The whole reading of a key, up to the key object the client signs with.
    try {
        vorel::parseOpenSSHPrivateKey(text);
    } catch (const std::exception&) {
    }
    try {
        const std::string line = vorel::openSSHPublicKeyLine(text, "comment");
        vorel::openSSHFingerprint(line);
    } catch (const vorel::SSHKeyError&) {
    }
    vorel::openSSHFingerprint(text);
    return 0;
}
