#pragma once

// The bytes libFuzzer gives a target, read as the target's script: choices,
// sizes and payloads taken from the front. Reading past the end gives zeros
// and empty payloads, so every input, however short, is a whole script and
// mutations that cut one short still reach the code under test.

#include <QByteArrayView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorel::fuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    // A big-endian number of `bytes` bytes (at most 4).
    std::uint32_t number(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | byte();
        return value;
    }

    std::span<const std::uint8_t> take(std::size_t n)
    {
        n = std::min(n, size_ - std::min(at_, size_));
        const auto out = std::span(data_ + std::min(at_, size_), n);
        at_ += n;
        return out;
    }

    std::span<const std::uint8_t> rest() { return take(size_); }

    // The bytes up to the next `separator`, which is skipped.
    std::span<const std::uint8_t> takeUntil(std::uint8_t separator)
    {
        const std::size_t from = std::min(at_, size_);
        const auto end = std::find(data_ + from, data_ + size_, separator);
        const auto out = std::span(data_ + from, end);
        at_ = static_cast<std::size_t>(end - data_) + 1;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A payload as Qt's bytes, without a copy.
inline QByteArrayView asBytes(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// A payload in a buffer of its own, for structures that take vectors (and
// for copies that must outlive the input).
inline std::vector<std::uint8_t> copied(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace vorel::fuzz
