/*
 * Decodes one attribute block: a 32-bit flag word, then just the fields it flags, back to back in
 * a fixed order. The reader index carries the position from one field to the next, so the checks
 * must run in this order.
 */
#include "SFTP/SFTPFileAttributes.h"

namespace vorel {

std::optional<SFTPFileAttributes> SFTPFileAttributes::read(net::ByteBuffer& buffer)
{
    auto flags = buffer.readInteger<std::uint32_t>();
    if (!flags) return std::nullopt;
    SFTPFileAttributes attributes;
    if (*flags & sizeFlag) {
        attributes.size = buffer.readInteger<std::uint64_t>();
        if (!attributes.size) return std::nullopt;
    }
    // One flag covers both ids, so they arrive together or not at all; half a pair rejects the
    // block.
    if (*flags & uidGidFlag) {
        attributes.uid = buffer.readInteger<std::uint32_t>();
        attributes.gid = buffer.readInteger<std::uint32_t>();
        if (!attributes.uid || !attributes.gid) return std::nullopt;
    }
    if (*flags & permissionsFlag) {
        attributes.permissions = buffer.readInteger<std::uint32_t>();
        if (!attributes.permissions) return std::nullopt;
    }
    if (*flags & timesFlag) {
        attributes.atime = buffer.readInteger<std::uint32_t>();
        attributes.mtime = buffer.readInteger<std::uint32_t>();
        if (!attributes.atime || !attributes.mtime) return std::nullopt;
    }
    if (*flags & extendedFlag) {
        // Each pair takes at least eight bytes, so the loop ends with the data
        // whatever count the server claims.
        auto count = buffer.readInteger<std::uint32_t>();
        for (std::uint32_t i = 0; count && i < *count; ++i) {
            auto typeLength = buffer.getInteger<std::uint32_t>(buffer.readerIndex());
            // The sum is made in 64 bits: a claimed length of 0xFFFFFFFF plus 4 would wrap to 3 in
            // 32 bits and pass the check. The 4 counts the length field itself, which has only
            // been peeked at so far.
            if (!typeLength || std::uint64_t(*typeLength) + 4 > buffer.readableBytes()) break;
            buffer.moveReaderIndex(4 + std::int64_t(*typeLength));
            auto dataLength = buffer.getInteger<std::uint32_t>(buffer.readerIndex());
            if (!dataLength || std::uint64_t(*dataLength) + 4 > buffer.readableBytes()) break;
            buffer.moveReaderIndex(4 + std::int64_t(*dataLength));
        }
    }
    return attributes;
}

} // namespace vorel
