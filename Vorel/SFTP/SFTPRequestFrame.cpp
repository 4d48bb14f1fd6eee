/*
 * Serialises requests in two steps: a body factory captures its arguments in a closure, and make
 * runs that closure after the header, then fills in the length. The closures own their paths,
 * handles and data, so a body may outlive the caller's variables. Field order inside a closure is
 * the wire order and must not change.
 */
#include "SFTP/SFTPRequestFrame.h"

#include <limits>
#include <stdexcept>

namespace vorel {

void SFTPRequestFrame::writeString(net::ByteBuffer& buffer, std::span<const std::uint8_t> bytes)
{
    // The prefix has 32 bits; a larger size would be cut by the cast and no longer match the bytes
    // that follow.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("SFTP string too long");
    buffer.writeInteger(static_cast<std::uint32_t>(bytes.size()));
    buffer.writeBytes(bytes);
}

void SFTPRequestFrame::writeString(net::ByteBuffer& buffer, std::string_view text)
{
    writeString(buffer, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

net::ByteBuffer SFTPRequestFrame::initialize()
{
    // Nine bytes: the length field, then the 5 it counts, which are the type byte and the 4-byte
    // version.
    net::ByteBuffer frame(9);
    frame.writeInteger<std::uint32_t>(5);
    frame.writeInteger(wireByte(SFTPPacketType::initialize));
    frame.writeInteger<std::uint32_t>(3);
    return frame;
}

net::ByteBuffer SFTPRequestFrame::make(SFTPPacketType type, std::uint32_t id, const BodyWriter& body)
{
    net::ByteBuffer frame(64);
    frame.writeInteger<std::uint32_t>(0); // the length, filled in below
    frame.writeInteger(wireByte(type));
    frame.writeInteger(id);
    if (body) body(frame);
    // The length leaves out its own 4 bytes. A body holding one 4-byte handle gives 1 + 4 + 4 + 4
    // = 13, in a frame of 17 bytes.
    frame.setInteger<std::uint32_t>(0, frame.readableBytes() - 4);
    return frame;
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::pathBody(std::string path)
{
    return [path = std::move(path)](net::ByteBuffer& buffer) { writeString(buffer, path); };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::handleBody(std::vector<std::uint8_t> handle)
{
    return [handle = std::move(handle)](net::ByteBuffer& buffer) { writeString(buffer, handle); };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::mkdirBody(std::string path)
{
    return [path = std::move(path)](net::ByteBuffer& buffer) {
        writeString(buffer, path);
        // Attribute flags of 0 mean that no attribute fields follow.
        buffer.writeInteger<std::uint32_t>(0);
    };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::openBody(std::string path, SFTPOpenFlags flags)
{
    return [path = std::move(path), flags](net::ByteBuffer& buffer) {
        writeString(buffer, path);
        buffer.writeInteger(flags.rawValue);
        buffer.writeInteger<std::uint32_t>(0);
    };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::chmodBody(std::string path, std::uint32_t permissions)
{
    return [path = std::move(path), permissions](net::ByteBuffer& buffer) {
        writeString(buffer, path);
        // This flag announces the permissions field alone, so exactly one uint32 has to follow it.
        buffer.writeInteger<std::uint32_t>(0x4);
        buffer.writeInteger(permissions);
    };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::readBody(std::vector<std::uint8_t> handle, std::uint64_t offset,
                                                        std::uint32_t length)
{
    return [handle = std::move(handle), offset, length](net::ByteBuffer& buffer) {
        writeString(buffer, handle);
        buffer.writeInteger(offset);
        buffer.writeInteger(length);
    };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::writeBody(std::vector<std::uint8_t> handle, std::uint64_t offset,
                                                         std::vector<std::uint8_t> data)
{
    return [handle = std::move(handle), offset, data = std::move(data)](net::ByteBuffer& buffer) {
        writeString(buffer, handle);
        buffer.writeInteger(offset);
        // The data carries its own length prefix, so an empty block still makes a well-formed
        // body.
        writeString(buffer, data);
    };
}

SFTPRequestFrame::BodyWriter SFTPRequestFrame::renameBody(std::string oldPath, std::string newPath)
{
    return [oldPath = std::move(oldPath), newPath = std::move(newPath)](net::ByteBuffer& buffer) {
        writeString(buffer, oldPath);
        writeString(buffer, newPath);
    };
}

} // namespace vorel
