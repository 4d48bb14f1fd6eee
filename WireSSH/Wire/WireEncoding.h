#pragma once

#include "Net/ByteBuffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wiressh {

using vorel::net::ByteBuffer;

// Readers and writers of the SSH data types (byte, boolean, uint32, string,
// text, name-list) on a ByteBuffer.
//
// Readers return std::nullopt when the buffer does not yet hold the whole
// field, with nothing consumed, so a caller can retry once more bytes arrive.
// Writers append at the writer index and return the number of bytes written.

std::optional<bool> readSSHBoolean(ByteBuffer& buffer);

// The string's bytes as a slice sharing the buffer's storage (no copy).
std::optional<ByteBuffer> readSSHString(ByteBuffer& buffer);

// A string decoded as UTF-8; invalid sequences become U+FFFD.
std::optional<std::string> readSSHText(ByteBuffer& buffer);

// A text split at ","; empty names are dropped.
std::optional<std::vector<std::string>> readSSHNameList(ByteBuffer& buffer);

std::size_t writeSSHString(ByteBuffer& buffer, std::string_view text);
std::size_t writeSSHBytes(ByteBuffer& buffer, std::span<const std::uint8_t> bytes);
// Any contiguous bytes (a data value); the same as writeSSHBytes.
inline std::size_t writeSSHData(ByteBuffer& buffer, std::span<const std::uint8_t> bytes)
{
    return writeSSHBytes(buffer, bytes);
}
// The readable bytes of `source`, which is not consumed.
std::size_t writeSSHBuffer(ByteBuffer& buffer, const ByteBuffer& source);
std::size_t writeSSHNameList(ByteBuffer& buffer, const std::vector<std::string>& names);

// Booleans inside messages: one byte, 1 or 0.
std::size_t writeSSHBoolean(ByteBuffer& buffer, bool value);

// Appends `count` bytes from the system's secure random source (packet padding).
std::size_t writeRandomBytes(ByteBuffer& buffer, std::size_t count);

// Starts a string whose length is only known afterwards: writes a zero length
// and returns where it sits; finishSSHStringLength stores the bytes written
// since then. Used by composite strings (signature blobs, certificate fields).
std::uint32_t beginSSHStringLength(ByteBuffer& buffer);
// Returns the string's whole size, length field included.
std::size_t finishSSHStringLength(ByteBuffer& buffer, std::uint32_t lengthIndex);

// True when the readable bytes are exactly the name's bytes.
bool bufferMatchesName(const ByteBuffer& buffer, std::string_view name) noexcept;

// Runs a composite reader; when it yields nothing or throws, the buffer is set
// back to exactly what it was and the nothing or the error is passed on.
template <typename Reader>
auto rewindReaderOnFailure(ByteBuffer& buffer, Reader&& reader) -> decltype(reader(buffer))
{
    const ByteBuffer saved = buffer; // shares storage; reading never writes
    try {
        auto result = reader(buffer);
        if (!result) buffer = saved;
        return result;
    } catch (...) {
        buffer = saved;
        throw;
    }
}

} // namespace wiressh
