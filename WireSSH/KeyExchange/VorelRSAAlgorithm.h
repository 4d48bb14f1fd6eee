#pragma once

#include "WireSSH/Bytes.h"
#include "Net/ByteBuffer.h"

#include <optional>
#include <string_view>

namespace wiressh {

// The RSA signature algorithms of SSH; the name on the wire fixes the hash.
enum class VorelRSAAlgorithm {
    rsaSHA2_512, // "rsa-sha2-512", SHA-512
    rsaSHA2_256, // "rsa-sha2-256", SHA-256
    sshRSA,      // "ssh-rsa", SHA-1
};

std::string_view algorithmName(VorelRSAAlgorithm algorithm) noexcept;
// Exact, case-sensitive match of one of the three names; nothing otherwise.
std::optional<VorelRSAAlgorithm> vorelRSAAlgorithm(std::string_view name) noexcept;
std::optional<VorelRSAAlgorithm> vorelRSAAlgorithm(const vorel::net::ByteBuffer& name) noexcept;

// RSASSA-PKCS1-v1_5 over the message hashed with the algorithm's hash. Never
// throws: a key the library refuses, a wrong length or a mismatch give false.
bool verifyRSASignature(ByteView signature, VorelRSAAlgorithm algorithm, ByteView message, ByteView modulus,
                        ByteView exponent) noexcept;

} // namespace wiressh
