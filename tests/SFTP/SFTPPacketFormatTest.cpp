/*
 * Checks the SFTP wire format in memory, with no server involved. Expected and incoming bytes are
 * written as readable patterns that bytes() expands. Requests are compared as whole frames, length
 * prefix included, while replies go to the decoder as bare packets, as they look once the framer
 * has stripped the prefix. The framer is tested on its own with a stream cut into pieces of
 * several sizes, and with lengths at and just over its limit.
 */
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPInboundPacket.h"
#include "SFTP/SFTPPacketFramer.h"
#include "SFTP/SFTPRequestFrame.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vorel;
using net::ByteBuffer;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Bytes from a compact description: hex pairs, and 'text' for ASCII.
Bytes bytes(std::string_view pattern)
{
    // Spaces between groups are skipped, but those inside quotes are kept as text. For example,
    // "03 'ab'" gives 03 61 62. Hex digits must come in pairs and each quote must be closed.
    Bytes out;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == ' ') {
            ++i;
        } else if (pattern[i] == '\'') {
            const auto end = pattern.find('\'', i + 1);
            out.insert(out.end(), pattern.begin() + long(i) + 1, pattern.begin() + long(end));
            i = end + 1;
        } else {
            // Reads exactly two characters as one base 16 number, so "1A" becomes 26.
            out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(pattern.substr(i, 2)), nullptr, 16)));
            i += 2;
        }
    }
    return out;
}

ByteBuffer buffer(const Bytes& b) { return ByteBuffer::fromBytes(b); }

// A whole frame around a packet body (type byte first).
Bytes frame(const Bytes& packet)
{
    // The length is big-endian and counts the packet but not its own four bytes: a packet of 5
    // bytes starts with 00 00 00 05, and an empty one is just four zeros.
    Bytes out {0, 0, 0, 0};
    const auto length = static_cast<std::uint32_t>(packet.size());
    out[0] = std::uint8_t(length >> 24), out[1] = std::uint8_t(length >> 16), out[2] = std::uint8_t(length >> 8),
    out[3] = std::uint8_t(length);
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

// Decodes a bare packet that must be a reply. A wrong kind or id is recorded and the test goes on,
// but a missing response throws, since there would be nothing to return.
SFTPResponse decodeReply(const Bytes& packet, std::uint32_t expectedId)
{
    auto decoded = SFTPInboundPacket::decode(buffer(packet));
    EXPECT_EQ(decoded.kind, SFTPInboundPacket::Kind::reply);
    EXPECT_EQ(decoded.id, expectedId);
    if (!decoded.response) throw std::runtime_error("no response");
    return *decoded.response;
}

} // namespace

TEST(SFTPPacketFormat, requestFramesAreByteExact)
{
    const Bytes handle {0xAB, 0xCD};
    struct Case {
        std::string name;
        ByteBuffer frame;
        Bytes expected;
    };
    using F = SFTPRequestFrame;
    using T = SFTPPacketType;
    // Each pattern reads length, type, request id, body; INIT has the protocol version in place of
    // an id. For MKDIR the length is 1 + 4 + 4 + 6 + 4 = 19, or 0x13. The READ offset goes past 32
    // bits to prove that its field is eight bytes wide, the STAT path shows that string lengths
    // count UTF-8 bytes ("/é" is 3), and RENAME uses the largest possible id.
    const std::vector<Case> cases {
        {"INIT", F::initialize(), bytes("00000005 01 00000003")},
        {"MKDIR", F::make(T::mkdir, 7, F::mkdirBody("/tmp/x")), bytes("00000013 0E 00000007 00000006 '/tmp/x' 00000000")},
        {"OPEN for reading", F::make(T::open, 1, F::openBody("/f", SFTPOpenFlags::forReading())),
         bytes("00000013 03 00000001 00000002 '/f' 00000001 00000000")},
        {"OPEN for replacing", F::make(T::open, 2, F::openBody("/f", SFTPOpenFlags::forReplacing())),
         bytes("00000013 03 00000002 00000002 '/f' 0000001A 00000000")},
        {"CLOSE", F::make(T::close, 3, F::handleBody(handle)), bytes("0000000B 04 00000003 00000002 ABCD")},
        {"READ", F::make(T::read, 4, F::readBody(handle, 0x100000005ULL, 32768)),
         bytes("00000017 05 00000004 00000002 ABCD 0000000100000005 00008000")},
        {"WRITE", F::make(T::write, 5, F::writeBody(handle, 65536, {1, 2, 3})),
         bytes("0000001A 06 00000005 00000002 ABCD 0000000000010000 00000003 010203")},
        {"SETSTAT", F::make(T::setstat, 6, F::chmodBody("/f", 0755)),
         bytes("00000013 09 00000006 00000002 '/f' 00000004 000001ED")},
        {"OPENDIR", F::make(T::opendir, 8, F::pathBody("/")), bytes("0000000A 0B 00000008 00000001 '/'")},
        {"READDIR", F::make(T::readdir, 9, F::handleBody(handle)), bytes("0000000B 0C 00000009 00000002 ABCD")},
        {"REMOVE", F::make(T::remove, 10, F::pathBody("/a")), bytes("0000000B 0D 0000000A 00000002 '/a'")},
        {"RMDIR", F::make(T::rmdir, 11, F::pathBody("/a")), bytes("0000000B 0F 0000000B 00000002 '/a'")},
        {"REALPATH", F::make(T::realpath, 12, F::pathBody(".")), bytes("0000000A 10 0000000C 00000001 '.'")},
        {"STAT", F::make(T::stat, 13, F::pathBody("/é")), bytes("0000000C 11 0000000D 00000003 '/' C3A9")},
        {"RENAME", F::make(T::rename, 0xFFFFFFFF, F::renameBody("/a", "/b")),
         bytes("00000011 12 FFFFFFFF 00000002 '/a' 00000002 '/b'")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.frame.readableCopy(), c.expected) << c.name;
}

TEST(SFTPPacketFormat, decodesRepliesLeniently)
{
    using R = SFTPResponse;
    // These are the fields that flags 0xD announce: 1 for the size, 4 for the permissions and 8
    // for the two times. Octal 0100644 is the 81A4 seen in the packet.
    SFTPFileAttributes sizePermsTimes;
    sizePermsTimes.size = 5;
    sizePermsTimes.permissions = 0100644;
    sizePermsTimes.atime = 10;
    sizePermsTimes.mtime = 20;
    // Shared by the cases where only the size can be read, including those whose extended part is
    // skipped or cut off.
    SFTPFileAttributes sizeOnly;
    sizeOnly.size = 9;
    struct Case {
        std::string name;
        Bytes packet;
        SFTPResponse response;
    };
    // Each packet starts with its type and the id 1. A damaged tail must not cost the reply: what
    // can still be read is kept and the rest falls back to defaults, so that the waiting request
    // gets an answer. A NAME count is only a claim, and just the entries that arrived whole are
    // returned. Invalid UTF-8 in shown text becomes U+FFFD, the bytes EF BF BD.
    const std::vector<Case> cases {
        {"STATUS with an empty message takes the code's text", bytes("65 00000001 00000002 00000000"),
         R::Status {2, "No such file or directory"}},
        {"STATUS of an unknown code", bytes("65 00000001 0000000C 00000000"), R::Status {12, "Error 12"}},
        {"STATUS with a message", bytes("65 00000001 00000003 00000004 'nope' 00000000"), R::Status {3, "nope"}},
        {"STATUS that ends after its id", bytes("65 00000001"), R::Status {4, "Operation failed"}},
        {"STATUS with bad UTF-8", bytes("65 00000001 00000004 00000002 'a' FF"), R::Status {4, "a\xEF\xBF\xBD"}},
        {"HANDLE", bytes("66 00000001 00000003 010203"), R::Handle {{1, 2, 3}}},
        {"HANDLE cut short", bytes("66 00000001 00000009 0102"), R::Handle {}},
        {"DATA", bytes("67 00000001 00000002 FFFE"), R::Data {{0xFF, 0xFE}}},
        {"ATTRS with flags 0xD", bytes("69 00000001 0000000D 0000000000000005 000081A4 0000000A 00000014"),
         R::Attrs {sizePermsTimes}},
        {"ATTRS announcing a size it lacks", bytes("69 00000001 00000001"), R::Attrs {}},
        {"ATTRS with extended pairs", bytes("69 00000001 80000001 0000000000000009 00000002 00000001 'a' 00000001 'b' "
                                            "00000001 'c' 00000000"),
         R::Attrs {sizeOnly}},
        {"ATTRS with a cut extended part", bytes("69 00000001 80000001 0000000000000009 00000002 00000001 'a' 000000"),
         R::Attrs {sizeOnly}},
        {"NAME of 3 whose second is cut short",
         bytes("68 00000001 00000003 00000001 'a' 00000002 'la' 00000001 0000000000000009 00000001 'b' 000000"),
         R::Name {{{"a", "la", sizeOnly}}}},
        {"NAME claiming four billion entries", bytes("68 00000001 FFFFFFFF 00000001 'a' 00000000 00000000"),
         R::Name {{{"a", "", {}}}}},
        {"NAME without a count", bytes("68 00000001"), R::Name {}},
        // A file name is the server's bytes, UTF-8 or not; the long name is only ever shown.
        {"NAME whose name and long name are not UTF-8",
         bytes("68 00000001 00000001 00000002 FFFE 00000003 'l' FFFE 00000000"),
         R::Name {{{"\xFF\xFE", "l\xEF\xBF\xBD\xEF\xBF\xBD", {}}}}},
        {"a request type in reply", bytes("03 00000001 00000000"), R::Status {4, "Unsupported response"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeReply(c.packet, 1), c.response);
    }

    // The extension pair after the version number, 'x' with an empty value, must not disturb the
    // decoding.
    auto version = SFTPInboundPacket::decode(buffer(bytes("02 00000003 00000001 'x' 00000000")));
    EXPECT_EQ(version.kind, SFTPInboundPacket::Kind::version);
    EXPECT_EQ(version.version, 3u);
    // Nothing here can be matched to a request: an empty packet, an unknown type, a STATUS whose
    // id has only three bytes, and type 0. The request type in the table above differs in that it
    // becomes a failure for its id.
    for (const auto& ignored : {bytes(""), bytes("C8 00000001"), bytes("65 000000"), bytes("00 00000001")})
        EXPECT_EQ(SFTPInboundPacket::decode(buffer(ignored)).kind, SFTPInboundPacket::Kind::ignored);
}

TEST(SFTPPacketFormat, framingIsTheSameWhateverTheChunkingAndRefusesOversizedFrames)
{
    Bytes stream;
    // The empty packet is there on purpose: a frame of length zero must come out as a packet of
    // its own and not be taken for missing data.
    const std::vector<Bytes> packets {bytes("02 00000003"), bytes("65 00000001 00000001 00000000"), bytes(""),
                                      bytes("67 00000002 00000004 'data'")};
    for (const auto& packet : packets) {
        const Bytes framed = frame(packet);
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    // The stream is 47 bytes long. Pieces of 1 and 3 bytes split the length prefixes, while the
    // last size delivers the four frames in one append.
    for (const std::size_t chunk : {std::size_t(1), std::size_t(3), stream.size()}) {
        SCOPED_TRACE(chunk);
        SFTPPacketFramer framer;
        std::vector<Bytes> framed;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // The framer is drained after each append, because one piece may complete several
            // packets or none. The minimum keeps the last piece inside the stream.
            framer.append(buffer(Bytes(stream.begin() + long(at), stream.begin() + long(std::min(at + chunk, stream.size())))));
            while (auto packet = framer.nextPacket()) framed.push_back(packet->readableCopy());
        }
        EXPECT_EQ(framed, packets);
        EXPECT_EQ(framer.bufferedBytes(), 0u);
    }

    // The bound itself is accepted and waits for its bytes; one more is refused
    // as soon as the length is known, before any of it is buffered.
    SFTPPacketFramer atBound;
    // 0x00400000 is 4 MiB. Just one byte of the body follows, so no packet is ready, and that is
    // not a failure.
    atBound.append(buffer(bytes("00400000 65")));
    EXPECT_FALSE(atBound.nextPacket());
    EXPECT_FALSE(atBound.failed());

    SFTPPacketFramer oversized;
    // Only the four length bytes are given, so the refusal can rest on nothing but the announced
    // length.
    oversized.append(buffer(bytes("00400001")));
    try {
        oversized.nextPacket();
        FAIL() << "an oversized frame was accepted";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error, SFTPError::status(5, "Bad message"));
    }
    EXPECT_TRUE(oversized.failed());
    // A valid frame is appended after the failure; it must be neither returned nor kept in the
    // buffer.
    oversized.append(buffer(frame(bytes("02 00000003"))));
    EXPECT_FALSE(oversized.nextPacket()) << "nothing is framed after the stream failed";
    EXPECT_EQ(oversized.bufferedBytes(), 0u);
}
