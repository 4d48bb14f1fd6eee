/*
 * Encodes and decodes the basic SSH data types at a buffer's writer and reader indexes. Text and
 * name lists are read through readSSHString, and complete strings are written through
 * writeLengthAndBytes, which puts a 32-bit length before the bytes. For a string built piece by
 * piece, beginSSHStringLength reserves the length field and returns its index, which the caller
 * hands to finishSSHStringLength once the contents are written.
 */
#include "WireSSH/Wire/WireEncoding.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/UTF8Repair.h"

#include <openssl/rand.h>

#include <cstring>
#include <limits>

namespace wiressh {

namespace {
constexpr std::size_t maxStringLength = std::numeric_limits<std::uint32_t>::max();

std::size_t writeLengthAndBytes(ByteBuffer& buffer, std::span<const std::uint8_t> bytes)
{
    // The margin of 4 keeps the returned total, length field included, within 32 bits as well.
    WIRESSH_PRECONDITION(bytes.size() <= maxStringLength - 4, "SSH string longer than 32 bits allow");
    buffer.reserveWritable(4 + bytes.size());
    buffer.writeInteger<std::uint32_t>(static_cast<std::uint32_t>(bytes.size()));
    buffer.writeBytes(bytes);
    return 4 + bytes.size();
}

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
} // namespace

std::optional<bool> readSSHBoolean(ByteBuffer& buffer)
{
    auto byte = buffer.readInteger<std::uint8_t>();
    if (!byte) return std::nullopt;
    return *byte != 0;
}

std::optional<ByteBuffer> readSSHString(ByteBuffer& buffer)
{
    // The length is only peeked at, so the early returns below leave the reader index where it
    // was.
    const auto length = buffer.getInteger<std::uint32_t>(buffer.readerIndex());
    if (!length) return std::nullopt;
    // The sum is made in 64 bits because a length of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits
    // and pass the check.
    if (std::uint64_t(buffer.readableBytes()) < 4 + std::uint64_t(*length)) return std::nullopt;
    auto slice = buffer.getSlice(buffer.readerIndex() + 4, *length);
    if (!slice) return std::nullopt;
    buffer.moveReaderIndex(4 + std::int64_t(*length));
    return slice;
}

std::optional<std::string> readSSHText(ByteBuffer& buffer)
{
    auto bytes = readSSHString(buffer);
    if (!bytes) return std::nullopt;
    // Bad UTF-8 is repaired here, so an empty optional means an incomplete string and not a
    // malformed one.
    return decodeUTF8Repairing(bytes->readableView());
}

std::optional<std::vector<std::string>> readSSHNameList(ByteBuffer& buffer)
{
    auto text = readSSHText(buffer);
    if (!text) return std::nullopt;
    std::vector<std::string> names;
    std::size_t start = 0;
    // The text a,,b yields a and b. After the last name start becomes size + 1, which ends the
    // loop, and an empty text yields an empty list, not nullopt.
    while (start <= text->size()) {
        std::size_t comma = text->find(',', start);
        if (comma == std::string::npos) comma = text->size();
        if (comma > start) names.emplace_back(text->substr(start, comma - start));
        start = comma + 1;
    }
    return names;
}

std::size_t writeSSHString(ByteBuffer& buffer, std::string_view text)
{
    return writeLengthAndBytes(buffer, bytesOf(text));
}

std::size_t writeSSHBytes(ByteBuffer& buffer, std::span<const std::uint8_t> bytes)
{
    return writeLengthAndBytes(buffer, bytes);
}

std::size_t writeSSHBuffer(ByteBuffer& buffer, const ByteBuffer& source)
{
    // Comparing start addresses also catches a separate ByteBuffer object whose readable bytes
    // begin at the same place.
    if (&buffer == &source || buffer.readableView().data() == source.readableView().data()) {
        // Writing may move the storage the source views; copy it first.
        const auto copy = source.readableCopy();
        return writeLengthAndBytes(buffer, copy);
    }
    return writeLengthAndBytes(buffer, source.readableView());
}

// Names are joined without escaping, so one that contains a comma reads back as two, and an empty
// one is dropped by readSSHNameList. An empty list is written as a zero length with no bytes after
// it.
std::size_t writeSSHNameList(ByteBuffer& buffer, const std::vector<std::string>& names)
{
    std::size_t total = 0;
    // Counts a comma for the last name too, so the reservation is one byte more than needed.
    for (const auto& name : names) total += name.size() + 1;
    std::vector<std::uint8_t> joined;
    joined.reserve(total);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined.push_back(',');
        const auto bytes = bytesOf(names[i]);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    return writeSSHBytes(buffer, joined);
}

std::size_t writeSSHBoolean(ByteBuffer& buffer, bool value)
{
    return buffer.writeInteger<std::uint8_t>(value ? 1 : 0);
}

std::size_t writeRandomBytes(ByteBuffer& buffer, std::size_t count)
{
    buffer.reserveWritable(count);
    std::size_t remaining = count;
    // A count of 13 is written as 8, 4 and 1 bytes from three separate draws. The loop relies on
    // writeInteger returning the width it wrote, and a count of 0 draws nothing.
    while (remaining > 0) {
        // One 64-bit draw per step, as much of it as still fits in 8/4/2/1 bytes.
        std::uint64_t value = 0;
        WIRESSH_PRECONDITION(RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) == 1,
                             "secure random source failed");
        if (remaining >= 8) {
            remaining -= buffer.writeInteger<std::uint64_t>(value);
        } else if (remaining >= 4) {
            remaining -= buffer.writeInteger<std::uint32_t>(static_cast<std::uint32_t>(value));
        } else if (remaining >= 2) {
            remaining -= buffer.writeInteger<std::uint16_t>(static_cast<std::uint16_t>(value));
        } else {
            remaining -= buffer.writeInteger<std::uint8_t>(static_cast<std::uint8_t>(value));
        }
    }
    return count;
}

std::uint32_t beginSSHStringLength(ByteBuffer& buffer)
{
    // An index, unlike a pointer, stays valid if later writes move the buffer's storage.
    const std::uint32_t index = buffer.writerIndex();
    buffer.writeInteger<std::uint32_t>(0);
    return index;
}

std::size_t finishSSHStringLength(ByteBuffer& buffer, std::uint32_t lengthIndex)
{
    // Everything appended after the length field counts, so this must run before anything outside
    // the string is written. A field at index 10 and a writer index of 30 give a length of 16 and
    // a return value of 20.
    const std::uint32_t length = buffer.writerIndex() - lengthIndex - 4;
    buffer.setInteger<std::uint32_t>(lengthIndex, length);
    return std::size_t(length) + 4;
}

bool bufferMatchesName(const ByteBuffer& buffer, std::string_view name) noexcept
{
    const auto view = buffer.readableView();
    // The sizes are compared first so that memcmp stays within both ranges, and an empty name
    // skips it because its pointers might be null.
    return view.size() == name.size() && (name.empty() || std::memcmp(view.data(), name.data(), name.size()) == 0);
}

} // namespace wiressh
