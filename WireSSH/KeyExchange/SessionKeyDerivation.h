#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/KeyExchange/ExpectedKeySizes.h"
#include "WireSSH/KeyExchange/SSHHasher.h"
#include "WireSSH/KeyExchange/WireSSHSessionKeys.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace wiressh {

// Derives the six session values from the shared secret K, the exchange hash
// H and the session identifier, with the letters "A" to "F" assigned to the
// directions as seen from this side.
WireSSHSessionKeys deriveSessionKeys(std::span<const std::uint8_t> sharedSecret,
                                     std::span<const std::uint8_t> exchangeHash,
                                     const vorel::net::ByteBuffer& sessionID,
                                     const ExpectedKeySizes& sizes,
                                     bool isClient,
                                     std::string_view hashName);

// One derived value: HASH(K || H || letter || session_id), extended with
// HASH(K || H || K1 || K2 ...) until `length` bytes are there.
std::vector<std::uint8_t> expandKeyMaterial(const SSHHasher& base,
                                            std::uint8_t letter,
                                            const vorel::net::ByteBuffer& sessionID,
                                            std::size_t length);

} // namespace wiressh
