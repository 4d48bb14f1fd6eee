#include "SFTP/SFTPInboundPacket.h"

#include "SFTP/SFTPPacketType.h"
#include "SSH/Utf8Text.h"

namespace vorel {

namespace {

// A string whose length the buffer can hold; nothing when it is missing or
// cut short. Nothing is allocated before the bytes are known to be there.
std::optional<std::vector<std::uint8_t>> readString(net::ByteBuffer& buffer)
{
    auto length = buffer.getInteger<std::uint32_t>(buffer.readerIndex());
    if (!length || std::uint64_t(*length) + 4 > buffer.readableBytes()) return std::nullopt;
    buffer.moveReaderIndex(4);
    return buffer.readBytes(*length);
}

std::optional<std::string> readText(net::ByteBuffer& buffer)
{
    auto bytes = readString(buffer);
    if (!bytes) return std::nullopt;
    return decodeUtf8Lossy(*bytes);
}

SFTPResponse decodeStatus(net::ByteBuffer& buffer)
{
    SFTPResponse::Status status;
    status.code = buffer.readInteger<std::uint32_t>().value_or(4);
    status.message = readText(buffer).value_or("");
    if (status.message.empty()) status.message = SFTPResponse::standardStatusText(status.code);
    return status;
}

SFTPResponse decodeName(net::ByteBuffer& buffer)
{
    SFTPResponse::Name name;
    auto count = buffer.readInteger<std::uint32_t>();
    // The count is the server's claim: entries are added as they are read,
    // and the first one cut short ends the list.
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        // A file name stays the bytes the server sent: every request made from
        // it must name that file, and two names that decode alike are two files.
        auto filename = readString(buffer);
        if (!filename) break;
        auto longname = readText(buffer);
        if (!longname) break;
        auto attributes = SFTPFileAttributes::read(buffer);
        if (!attributes) break;
        name.entries.push_back({std::string(filename->begin(), filename->end()), std::move(*longname), *attributes});
    }
    return name;
}

} // namespace

SFTPInboundPacket SFTPInboundPacket::decode(net::ByteBuffer packet)
{
    SFTPInboundPacket result;
    auto typeByte = packet.readInteger<std::uint8_t>();
    if (!typeByte) return result;
    auto type = sftpPacketType(*typeByte);
    if (!type) return result;
    if (*type == SFTPPacketType::version) {
        result.kind = Kind::version;
        result.version = packet.readInteger<std::uint32_t>();
        return result;
    }
    auto id = packet.readInteger<std::uint32_t>();
    if (!id) return result;
    result.kind = Kind::reply;
    result.id = *id;
    switch (*type) {
    case SFTPPacketType::status:
        result.response = decodeStatus(packet);
        break;
    case SFTPPacketType::handle:
        result.response = SFTPResponse::Handle {readString(packet).value_or(std::vector<std::uint8_t> {})};
        break;
    case SFTPPacketType::data:
        result.response = SFTPResponse::Data {readString(packet).value_or(std::vector<std::uint8_t> {})};
        break;
    case SFTPPacketType::name:
        result.response = decodeName(packet);
        break;
    case SFTPPacketType::attrs:
        result.response = SFTPResponse::Attrs {SFTPFileAttributes::read(packet).value_or(SFTPFileAttributes {})};
        break;
    default: // a request type where a reply belongs
        result.response = SFTPResponse::Status {4, "Unsupported response"};
        break;
    }
    return result;
}

} // namespace vorel
