/*
 * Gives the shared AES-GCM code its 16-byte key size and the wire name of the scheme.
 */
#pragma once

#include "WireSSH/Wire/AESGCMTransportProtection.h"

namespace wiressh {

class AES128GCMOpenSSHTransportProtection final : public AESGCMTransportProtection {
public:
    explicit AES128GCMOpenSSHTransportProtection(const WireSSHSessionKeys& keys)
        : AESGCMTransportProtection(keys, keySizes().encryptionKeySize) {}

    static std::string cipherName() { return "aes128-gcm@openssh.com"; }
    // No separate MAC is named, because the GCM tag already authenticates the packet.
    static std::optional<std::string> macName() { return std::nullopt; }
    static std::size_t schemeCipherBlockSize() { return 16; }
    static ExpectedKeySizes keySizes() { return {12, 16, 16}; }
};

} // namespace wiressh
