#pragma once

#include "Net/ByteBuffer.h"
#include "SFTP/SFTPPacketType.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorel {

// Builds the packets the client sends: uint32 length, type byte, uint32
// request id, body. The body writers append one request's body.
class SFTPRequestFrame {
public:
    using BodyWriter = std::function<void(net::ByteBuffer&)>;

    // INIT for version 3: the only packet without an id.
    static net::ByteBuffer initialize();
    // One whole frame, ready to write.
    static net::ByteBuffer make(SFTPPacketType type, std::uint32_t id, const BodyWriter& body);

    // OPENDIR, REALPATH, STAT, REMOVE, RMDIR.
    static BodyWriter pathBody(std::string path);
    // READDIR, CLOSE.
    static BodyWriter handleBody(std::vector<std::uint8_t> handle);
    // MKDIR with empty attributes, so the server chooses the mode.
    static BodyWriter mkdirBody(std::string path);
    static BodyWriter openBody(std::string path, SFTPOpenFlags flags);
    // SETSTAT of the permissions only.
    static BodyWriter chmodBody(std::string path, std::uint32_t permissions);
    static BodyWriter readBody(std::vector<std::uint8_t> handle, std::uint64_t offset, std::uint32_t length);
    static BodyWriter writeBody(std::vector<std::uint8_t> handle, std::uint64_t offset, std::vector<std::uint8_t> data);
    static BodyWriter renameBody(std::string oldPath, std::string newPath);

    // A uint32 length and the bytes.
    static void writeString(net::ByteBuffer& buffer, std::span<const std::uint8_t> bytes);
    static void writeString(net::ByteBuffer& buffer, std::string_view text);
};

} // namespace vorel
