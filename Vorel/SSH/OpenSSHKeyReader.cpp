/*
 * Walks a byte span with one moving offset and hands out views into it, not copies, so the
 * underlying bytes must outlive what is read.
 */
#include "SSH/OpenSSHKeyReader.h"

#include "SSH/SSHKeyError.h"

namespace vorel {

std::optional<std::span<const std::uint8_t>> OpenSSHKeyReader::readBytes(std::size_t count) noexcept
{
    if (count > remaining()) return std::nullopt;
    auto out = bytes_.subspan(offset_, count);
    offset_ += count;
    return out;
}

std::uint32_t OpenSSHKeyReader::readUInt32()
{
    auto bytes = readBytes(4);
    if (!bytes) throw SSHKeyError::invalidFormat();
    return (std::uint32_t((*bytes)[0]) << 24) | (std::uint32_t((*bytes)[1]) << 16)
        | (std::uint32_t((*bytes)[2]) << 8) | std::uint32_t((*bytes)[3]);
}

std::span<const std::uint8_t> OpenSSHKeyReader::readString()
{
    // readUInt32 has already moved past the length when the body proves too short; restoring the
    // offset puts the cursor back at the string's start.
    const std::size_t before = offset_;
    const std::uint32_t length = readUInt32();
    auto body = readBytes(length);
    if (!body) {
        offset_ = before;
        throw SSHKeyError::invalidFormat();
    }
    return *body;
}

} // namespace vorel
