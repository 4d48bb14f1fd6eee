#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace wiressh {

// Feeds values into one hash, so composite keys (public keys, signatures,
// certificates) hash field by field the way they compare.
class Hasher {
public:
    void combine(std::uint64_t value) noexcept
    {
        for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void combine(std::span<const std::uint8_t> bytes) noexcept
    {
        for (std::uint8_t byte : bytes) mix(byte);
    }
    void combine(std::string_view text) noexcept
    {
        combine(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    std::size_t finalize() const noexcept { return static_cast<std::size_t>(state_ ^ (state_ >> 29)); }

private:
    void mix(std::uint8_t byte) noexcept
    {
        state_ ^= byte;
        state_ *= 0x100000001b3ULL; // FNV-1a 64
    }
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

} // namespace wiressh
