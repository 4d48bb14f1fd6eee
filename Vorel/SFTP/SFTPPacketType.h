#pragma once

#include <cstdint>
#include <optional>

namespace vorel {

// The SFTP version 3 packet types, with their wire bytes.
enum class SFTPPacketType : std::uint8_t {
    initialize = 1,
    version = 2,
    open = 3,
    close = 4,
    read = 5,
    write = 6,
    lstat = 7,
    fstat = 8,
    setstat = 9,
    fsetstat = 10,
    opendir = 11,
    readdir = 12,
    remove = 13,
    mkdir = 14,
    rmdir = 15,
    realpath = 16,
    stat = 17,
    rename = 18,
    readlink = 19,
    symlink = 20,
    status = 101,
    handle = 102,
    data = 103,
    name = 104,
    attrs = 105,
};

constexpr std::uint8_t wireByte(SFTPPacketType type) noexcept { return static_cast<std::uint8_t>(type); }

// Nothing for a byte that names no version 3 packet type.
constexpr std::optional<SFTPPacketType> sftpPacketType(std::uint8_t byte) noexcept
{
    if ((byte >= 1 && byte <= 20) || (byte >= 101 && byte <= 105)) return static_cast<SFTPPacketType>(byte);
    return std::nullopt;
}

// The open flags (pflags) of an OPEN request.
struct SFTPOpenFlags {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t readBit = 0x1;
    static constexpr std::uint32_t writeBit = 0x2;
    static constexpr std::uint32_t appendBit = 0x4;
    static constexpr std::uint32_t createBit = 0x8;
    static constexpr std::uint32_t truncateBit = 0x10;
    static constexpr std::uint32_t exclusiveBit = 0x20;

    // Downloads.
    static constexpr SFTPOpenFlags forReading() noexcept { return {readBit}; }
    // Uploads and new empty files: write, create, truncate.
    static constexpr SFTPOpenFlags forReplacing() noexcept { return {writeBit | createBit | truncateBit}; }

    friend constexpr bool operator==(SFTPOpenFlags, SFTPOpenFlags) = default;
};

} // namespace vorel
