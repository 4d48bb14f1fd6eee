#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorel {

// A read cursor over the binary body of an OpenSSH key file. Lengths come from
// the file, so every read checks them against what is left before copying.
class OpenSSHKeyReader {
public:
    explicit OpenSSHKeyReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // The next `count` bytes, or nothing (and no move) when fewer remain.
    std::optional<std::span<const std::uint8_t>> readBytes(std::size_t count) noexcept;
    // Throws SSHKeyError::invalidFormat when fewer than four bytes remain.
    std::uint32_t readUInt32();
    // A 32-bit length and that many bytes; throws SSHKeyError::invalidFormat
    // when either is missing.
    std::span<const std::uint8_t> readString();

    std::size_t remaining() const noexcept { return bytes_.size() - offset_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

} // namespace vorel
