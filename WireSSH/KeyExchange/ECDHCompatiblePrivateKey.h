#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wiressh {

// Our ephemeral half of one key agreement (an elliptic-curve or a finite-field
// Diffie-Hellman key).
class ECDHCompatiblePrivateKey {
public:
    // The peer's value as it goes into the exchange hash (re-encoded from the
    // parsed key, not copied from the message), and the shared secret as an
    // unsigned big-endian number.
    struct Agreement {
        std::vector<std::uint8_t> peerPublicValue;
        std::vector<std::uint8_t> sharedSecret;
    };

    virtual ~ECDHCompatiblePrivateKey() = default;

    // Our public value in its wire form (point, raw key or mpint body).
    virtual std::vector<std::uint8_t> publicValue() const = 0;
    // Parses the peer's public value and agrees on the secret; throws on a
    // malformed or weak value.
    virtual Agreement agree(std::span<const std::uint8_t> peerPublicValue) const = 0;
    // OpenSSL name of the exchange's hash ("SHA256", ...).
    virtual std::string_view hashName() const = 0;
};

} // namespace wiressh
