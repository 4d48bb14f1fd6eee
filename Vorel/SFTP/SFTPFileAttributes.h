#pragma once

#include "Net/ByteBuffer.h"

#include <cstdint>
#include <optional>

namespace vorel {

// A file's attributes as a server sends them; every field may be absent.
struct SFTPFileAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid;
    std::optional<std::uint32_t> gid;
    // POSIX mode bits, file-type bits (0xF000) included.
    std::optional<std::uint32_t> permissions;
    // Seconds since 1970-01-01 UTC.
    std::optional<std::uint32_t> atime;
    std::optional<std::uint32_t> mtime;

    static constexpr std::uint32_t sizeFlag = 0x1;
    static constexpr std::uint32_t uidGidFlag = 0x2;
    static constexpr std::uint32_t permissionsFlag = 0x4;
    static constexpr std::uint32_t timesFlag = 0x8;
    static constexpr std::uint32_t extendedFlag = 0x80000000;

    // Reads one attribute block at the buffer's reader index. Nothing when the
    // flags or a flagged field is cut short; extended pairs are skipped, and
    // an extended part that is cut short still gives the fields before it.
    static std::optional<SFTPFileAttributes> read(net::ByteBuffer& buffer);

    friend bool operator==(const SFTPFileAttributes&, const SFTPFileAttributes&) = default;
};

} // namespace vorel
