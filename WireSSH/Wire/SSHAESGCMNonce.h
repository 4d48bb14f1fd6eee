#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace wiressh {

// The 12-byte AES-GCM nonce of one direction: a 4-byte fixed field and an
// 8-byte big-endian invocation counter that goes up by one per packet,
// wrapping without carrying into the fixed field.
class SSHAESGCMNonce {
public:
    // Requires exactly 12 bytes; throws WireSSHError(invalidNonceLength) otherwise.
    explicit SSHAESGCMNonce(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t, 12> bytes() const noexcept { return bytes_; }
    void advance() noexcept;

    friend bool operator==(const SSHAESGCMNonce&, const SSHAESGCMNonce&) = default;

private:
    std::array<std::uint8_t, 12> bytes_{};
};

} // namespace wiressh
