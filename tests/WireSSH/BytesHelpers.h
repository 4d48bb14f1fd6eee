/*
 * Builds the byte strings that the wire tests compare against, independently of the library's own
 * writers. Numbers are written big-endian by shifting, and larger messages are joined from these
 * pieces with concat.
 */
#pragma once

#include "Net/ByteBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wiressh::test {

using Bytes = std::vector<std::uint8_t>;

inline vorel::net::ByteBuffer bufferOf(const Bytes& bytes) { return vorel::net::ByteBuffer::fromBytes(bytes); }

inline Bytes readable(const vorel::net::ByteBuffer& buffer) { return buffer.readableCopy(); }

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An SSH string: uint32 length, then the bytes.
inline Bytes sshString(const Bytes& bytes)
{
    const auto n = static_cast<std::uint32_t>(bytes.size());
    // "abc" becomes 00 00 00 03 61 62 63; an empty input gives just four zero bytes.
    Bytes out = {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}
inline Bytes sshString(const std::string& text) { return sshString(bytesOf(text)); }
inline Bytes sshString(const char* text) { return sshString(std::string(text)); }

inline Bytes uint32Bytes(std::uint32_t n)
{
    return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}

// The high half goes first, and the second cast keeps just the low 32 bits.
inline Bytes uint64Bytes(std::uint64_t n) { return concat({uint32Bytes(std::uint32_t(n >> 32)), uint32Bytes(std::uint32_t(n))}); }

} // namespace wiressh::test
