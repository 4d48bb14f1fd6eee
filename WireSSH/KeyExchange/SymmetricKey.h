#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace wiressh {

// Secret key bytes that are wiped when the key goes away and compared in
// constant time.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(std::span<const std::uint8_t> bytes);
    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey(SymmetricKey&& other) noexcept;
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey();

    std::size_t bitCount() const noexcept { return bytes_.size() * 8; }
    std::size_t byteCount() const noexcept { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b) noexcept;

private:
    void wipe() noexcept;
    std::vector<std::uint8_t> bytes_;
};

} // namespace wiressh
