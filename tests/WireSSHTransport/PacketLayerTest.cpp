/*
 * Tests how messages become packets and packets become messages again, in the clear and under
 * AES-GCM. A serializer appends to a buffer whose bytes go into a parser, and both keep a sequence
 * number that has to advance in step. Both handle the identification line first; after that a
 * protection can be installed on each, with mirrored keys. The lower tests skip the parser and
 * call a protection directly, building plaintext with writePacket.
 */
#include "WireSSH/Wire/AES128GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/AES256GCMOpenSSHTransportProtection.h"
#include "WireSSH/Wire/SSHPacketParser.h"
#include "WireSSH/Wire/SSHPacketSerializer.h"
#include "WireSSH/Wire/WireSSHCipherError.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"
#include "ThrownErrorType.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wiressh;
using namespace wiressh::test;
using M = SSHMessage;

namespace {

// Mirrored swaps keys and IVs between the directions, which gives the view from the other end:
// 0x11 is outbound here and inbound there.
WireSSHSessionKeys keysFor(std::size_t keySize, Bytes outIV, Bytes inIV, bool mirrored = false)
{
    WireSSHSessionKeys keys;
    SymmetricKey a(Bytes(keySize, 0x11)), b(Bytes(keySize, 0x22));
    keys.outboundEncryptionKey = mirrored ? b : a;
    keys.inboundEncryptionKey = mirrored ? a : b;
    keys.initialOutboundIV = mirrored ? inIV : outIV;
    keys.initialInboundIV = mirrored ? outIV : inIV;
    keys.outboundMACKey = keys.inboundMACKey = SymmetricKey(Bytes(16, 0));
    return keys;
}

// A pair of protections for the two ends of one connection.
std::pair<std::shared_ptr<WireSSHTransportProtection>, std::shared_ptr<WireSSHTransportProtection>> gcmPair(bool aes256)
{
    // The directions get different IVs, so mixing them up would make decryption fail.
    const Bytes ivA(12, 0xA0), ivB(12, 0xB0);
    const std::size_t size = aes256 ? 32 : 16;
    auto make = [&](const WireSSHSessionKeys& keys) -> std::shared_ptr<WireSSHTransportProtection> {
        if (aes256) return std::make_shared<AES256GCMOpenSSHTransportProtection>(keys);
        return std::make_shared<AES128GCMOpenSSHTransportProtection>(keys);
    };
    return {make(keysFor(size, ivA, ivB)), make(keysFor(size, ivA, ivB, true))};
}

// Serializing the identification line first puts the serializer into packet mode. The line takes
// no sequence number, so the first packet is number 0.
SSHPacketSerializer clearSerializer()
{
    SSHPacketSerializer serializer;
    ByteBuffer scratch;
    serializer.serialize(M::VersionMessage{"SSH-2.0-test"}, scratch);
    return serializer;
}

// A parser expects the identification line before packets, so one is fed in and taken out here.
SSHPacketParser clearParser(bool isServer = false)
{
    SSHPacketParser parser(isServer);
    parser.append(bytesOf("SSH-2.0-peer\r\n"));
    EXPECT_TRUE(parser.nextPacket()->is<M::VersionMessage>());
    return parser;
}

// Sizes run from a one-byte payload to 70000 data bytes, so that both very short and very long
// packets go through.
std::vector<SSHMessage> sampleMessages()
{
    return {M::NewKeysMessage{}, M::ServiceRequestMessage{"ssh-userauth"}, M::IgnoreMessage{bufferOf(Bytes(1000, 7))},
            M::ChannelDataMessage{3, bufferOf(Bytes(70000, 0x5A))}, M::ChannelEOFMessage{3}, M::DebugMessage{false, "d", ""}};
}

} // namespace

TEST(PacketParser, ClientSkipsBannerLinesAndKeepsBytesAfterTheIdentification)
{
    struct Case { Bytes input; std::string text; };
    // Lines before the identification are skipped, a bare LF also ends a line, and just one CR is
    // removed before the LF, so a second CR stays in the text.
    const Case cases[] = {
        {bytesOf("banner\r\nSSH-2.0-x\r\n"), "SSH-2.0-x"},
        {bytesOf("SSH-2.0-x\n"), "SSH-2.0-x"},
        {bytesOf("SSH-2.0-x\r\r\n"), "SSH-2.0-x\r"},
    };
    for (const auto& c : cases) {
        SSHPacketParser parser(false);
        parser.append(c.input);
        auto message = parser.nextPacket();
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->as<M::VersionMessage>().text, c.text);
        EXPECT_EQ(parser.buffer().readableBytes(), 0u);
    }

    SSHPacketParser parser(false);
    // The input stops in the middle of the identification. The parser has to report nothing and
    // pick up again when the rest arrives.
    parser.append(bytesOf("banner\r\nSSH-2.0"));
    EXPECT_FALSE(parser.nextPacket());
    ByteBuffer packet;
    SSHPacketSerializer serializer = clearSerializer();
    serializer.serialize(M::NewKeysMessage{}, packet);
    // The end of the line and a whole packet arrive together. Bytes behind the line end must be
    // kept for the packet parser.
    parser.append(concat({bytesOf("-rest\r\n"), readable(packet)}));
    EXPECT_EQ(parser.nextPacket()->as<M::VersionMessage>().text, "SSH-2.0-rest");
    EXPECT_TRUE(parser.nextPacket()->is<M::NewKeysMessage>());
    EXPECT_EQ(parser.sequenceNumber(), 1u);

    // A server takes the first line as the client's identification whatever it says, since
    // skipping lines is a client matter.
    SSHPacketParser server(true);
    server.append(bytesOf("hello\r\n\n"));
    EXPECT_EQ(server.nextPacket()->as<M::VersionMessage>().text, "hello");
}

TEST(PacketParser, HostileIdentificationInputFailsAtOnce)
{
    // Returns the diagnostic text, or "none" if nothing was thrown, so that accepted and refused
    // input can be compared in the same way.
    auto violation = [](bool isServer, const Bytes& input) {
        SSHPacketParser parser(isServer);
        parser.append(input);
        try {
            parser.nextPacket();
        } catch (const WireSSHError& error) {
            return error.diagnostics().value_or("");
        }
        return std::string("none");
    };
    const std::string tooLong = "Protocol version exchange violated due to identification line too long";
    const std::string tooMany = "Protocol version exchange violated due to too many lines before the identification";
    // There is no line end in this input. The parser must fail on the length already reached, or a
    // peer could make it buffer without limit.
    EXPECT_EQ(violation(false, concat({bytesOf("SSH-2.0-"), Bytes(100000, 'a')})), tooLong);
    EXPECT_EQ(violation(true, Bytes(100000, 'a')), tooLong);
    // This line is complete but has 8 + 300 + 2 = 310 bytes.
    EXPECT_EQ(violation(false, concat({bytesOf("SSH-2.0-"), Bytes(300, 'a'), bytesOf("\r\n")})), tooLong);
    Bytes flood;
    // Short lines pass the length check one by one, so their number needs a limit of its own.
    for (int i = 0; i < 1025; ++i) flood = concat({flood, bytesOf("x\r\n")});
    EXPECT_EQ(violation(false, flood), tooMany);
    // Text that does not begin like an identification counts as lines to skip, so this unbroken
    // run meets the other limit.
    EXPECT_EQ(violation(false, Bytes(70000, 'b')), tooMany);
    // 255 bytes with CR LF is the longest line allowed.
    EXPECT_EQ(violation(false, concat({bytesOf("SSH-2.0-"), Bytes(245, 'a'), bytesOf("\r\n")})), "none");
}

TEST(PacketParser, ClearPacketErrorsAndLengthBound)
{
    struct Case { Bytes packet; WireSSHError::ErrorType type; };
    // In order: a length with no room for padding; 9 padding bytes where 4 follow; an ignore
    // message cut off inside its string; NEWKEYS with two bytes left over; and two lengths above
    // the maximum. The last two are refused from the length field alone, without waiting for the
    // rest of the packet.
    const Case cases[] = {
        {uint32Bytes(0), WireSSHError::ErrorType::insufficientPadding},
        {concat({uint32Bytes(5), {9}, Bytes(4, 0)}), WireSSHError::ErrorType::excessPadding},
        {concat({uint32Bytes(8), {4}, {2, 0, 0}, Bytes(4, 0)}), WireSSHError::ErrorType::invalidPacketFormat},
        {concat({uint32Bytes(8), {4}, {21, 0, 0}, Bytes(4, 0)}), WireSSHError::ErrorType::invalidPacketFormat},
        {uint32Bytes(SSHPacketParser::maximumPacketLength + 1), WireSSHError::ErrorType::invalidPacketFormat},
        {uint32Bytes(0xFFFFFFFF), WireSSHError::ErrorType::invalidPacketFormat},
    };
    for (const auto& c : cases) {
        auto parser = clearParser();
        parser.append(c.packet);
        // A refused packet must move neither the read position nor the sequence number.
        const auto reader = parser.buffer().readerIndex();
        EXPECT_EQ(errorType([&] { parser.nextPacket(); }), c.type);
        EXPECT_EQ(parser.buffer().readerIndex(), reader);
        EXPECT_EQ(parser.sequenceNumber(), 0u);
    }
}

TEST(PacketParser, UnknownMessageNumberIsConsumedWithItsSequenceNumber)
{
    auto parser = clearParser();
    // A length of 8 covers the padding count, one payload byte and 6 padding bytes.
    parser.append(concat({uint32Bytes(8), {6}, {200}, Bytes(6, 0)}));
    auto message = parser.nextPacket();
    ASSERT_TRUE(message.has_value());
    // The result keeps the packet's sequence number, 0, because the SSH answer to an unknown
    // message has to quote it.
    EXPECT_EQ(message->as<M::UnrecognizedMessage>(), (M::UnrecognizedMessage{200, 0}));
    EXPECT_EQ(parser.sequenceNumber(), 1u);
}

TEST(PacketLayer, EveryStreamSplitAtEveryBoundaryYieldsTheSameMessages)
{
    // Scheme 0 is clear text, 1 is AES-128-GCM and 2 is AES-256-GCM.
    for (int scheme = 0; scheme < 3; ++scheme) {
        SCOPED_TRACE(scheme);
        auto serializer = clearSerializer();
        if (scheme > 0) serializer.installProtection(gcmPair(scheme == 2).first);
        ByteBuffer stream;
        const std::vector<SSHMessage> messages = {M::ServiceRequestMessage{"ssh-userauth"}, M::ChannelEOFMessage{1},
                                                  M::IgnoreMessage{bufferOf(Bytes(40, 1))}};
        for (const auto& message : messages) serializer.serialize(message, stream);
        const Bytes bytes = readable(stream);
        // Includes 0 and the full size, where one of the two appends is empty. Cuts inside a
        // length field, a ciphertext or a tag must all make the parser wait without losing its
        // place.
        for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
            auto parser = clearParser();
            // gcmPair is deterministic, so a fresh receiving side matches the stream's keys.
            if (scheme > 0) parser.installProtection(gcmPair(scheme == 2).second);
            parser.append(Bytes(bytes.begin(), bytes.begin() + cut));
            std::vector<SSHMessage> seen;
            while (auto m = parser.nextPacket()) seen.push_back(*m);
            parser.append(Bytes(bytes.begin() + cut, bytes.end()));
            while (auto m = parser.nextPacket()) seen.push_back(*m);
            ASSERT_EQ(seen, messages) << "cut at " << cut;
            EXPECT_EQ(parser.sequenceNumber(), messages.size());
        }
    }
}

TEST(PacketSerializer, PaddingFollowsTheAlignmentRules)
{
    // Payloads of 1 (NEWKEYS) or n >= 5 bytes (an ignore message of n - 5 data bytes).
    struct Case { std::size_t payload; bool lengthCounts; std::size_t block; std::size_t padding; };
    // Padding is the smallest count of at least 4 that fills the block. Payload 1 with the length
    // counted takes 4 + 1 + 1 = 6 bytes; 2 more would reach 8 but are too few, so it gets 10 and
    // ends at 16. Payload 12 without the length takes 13; 3 would reach 16, so it gets 19 and ends
    // at 32.
    const Case cases[] = {
        {1, true, 8, 10}, {11, true, 8, 8}, {10, true, 8, 9}, {9, true, 8, 10},
        {15, false, 16, 16}, {12, false, 16, 19},
        {11, true, 16, 16}, {10, true, 16, 17},
    };
    for (const auto& c : cases) {
        const SSHMessage message = c.payload == 1 ? SSHMessage(M::NewKeysMessage{})
                                                  : SSHMessage(M::IgnoreMessage{bufferOf(Bytes(c.payload - 5, 0))});
        ByteBuffer out;
        SSHPacketSerializer::writePacket(message, out, c.lengthCounts, c.block);
        const auto bytes = readable(out);
        const std::uint32_t packetLength = (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        EXPECT_EQ(bytes[4], c.padding) << c.payload;
        EXPECT_EQ(packetLength, c.payload + 1 + c.padding);
        // The four length bytes count towards alignment only when they are encrypted with the
        // rest.
        EXPECT_EQ((packetLength + (c.lengthCounts ? 4 : 0)) % c.block, 0u);
        EXPECT_EQ(bytes.size(), packetLength + 4);
    }
    ByteBuffer a, b;
    SSHPacketSerializer::writePacket(M::NewKeysMessage{}, a, true, 8);
    SSHPacketSerializer::writePacket(M::NewKeysMessage{}, b, true, 8);
    EXPECT_EQ(readable(a).size(), 16u);
    EXPECT_NE(readable(a), readable(b)) << "padding must be random";
}

TEST(PacketSerializer, IdentificationAndEncryptedPacketsKeepEarlierBytes)
{
    SSHPacketSerializer serializer;
    ByteBuffer out;
    serializer.serialize(M::VersionMessage{"SSH-2.0-WireSSHKit_1.0"}, out);
    EXPECT_EQ(readable(out), bytesOf("SSH-2.0-WireSSHKit_1.0\r\n"));
    EXPECT_EQ(serializer.sequenceNumber(), 0u);

    auto [ours, theirs] = gcmPair(false);
    serializer.installProtection(ours);
    // Appends to a buffer that already holds the identification line. Encryption works on the new
    // packet and must leave earlier bytes and the read position as they were.
    serializer.serialize(M::NewKeysMessage{}, out);
    serializer.serialize(M::NewKeysMessage{}, out);
    EXPECT_EQ(out.readerIndex(), 0u);
    const auto bytes = readable(out);
    // The identification is 22 characters plus CR LF, and each packet has 36 bytes.
    ASSERT_EQ(bytes.size(), 24u + 36u + 36u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24), bytesOf("SSH-2.0-WireSSHKit_1.0\r\n"));
    // A one-byte payload under AES-GCM: 4 clear length bytes holding 16, 16 encrypted bytes, 16 tag bytes.
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), uint32Bytes(16));
    EXPECT_EQ(serializer.sequenceNumber(), 2u);
}

// Sizes are checked in the constructor, so a wrong key or IV fails before a packet is touched.
TEST(AESGCMProtection, KeyAndNonceSizesAreChecked)
{
    EXPECT_EQ(errorType([] { AES256GCMOpenSSHTransportProtection p(keysFor(16, Bytes(12, 0), Bytes(12, 0))); }),
              WireSSHError::ErrorType::invalidKeySize);
    EXPECT_EQ(errorType([] { AES128GCMOpenSSHTransportProtection p(keysFor(32, Bytes(12, 0), Bytes(12, 0))); }),
              WireSSHError::ErrorType::invalidKeySize);
    EXPECT_EQ(errorType([] { AES128GCMOpenSSHTransportProtection p(keysFor(16, Bytes(16, 0), Bytes(12, 0))); }),
              WireSSHError::ErrorType::invalidNonceLength);
    EXPECT_EQ(AES256GCMOpenSSHTransportProtection::cipherName(), "aes256-gcm@openssh.com");
    EXPECT_EQ(AES128GCMOpenSSHTransportProtection::cipherName(), "aes128-gcm@openssh.com");
    EXPECT_FALSE(AES128GCMOpenSSHTransportProtection::macName().has_value());
}

TEST(AESGCMProtection, NonceCountsWithoutCarryingIntoTheFixedField)
{
    // The nonce has a fixed part of 4 bytes and a big-endian counter of 8. Going from 0xFF to
    // 0x100 shows that the carry moves within the counter.
    SSHAESGCMNonce nonce(concat({{1, 2, 3, 4}, uint64Bytes(0xFF)}));
    nonce.advance();
    EXPECT_EQ(Bytes(nonce.bytes().begin(), nonce.bytes().end()), concat({{1, 2, 3, 4}, uint64Bytes(0x100)}));
    // A full counter wraps to zero, and the carry is dropped instead of changing the fixed 1, 2,
    // 3, 4.
    SSHAESGCMNonce wrap(concat({{1, 2, 3, 4}, uint64Bytes(~0ULL)}));
    wrap.advance();
    EXPECT_EQ(Bytes(wrap.bytes().begin(), wrap.bytes().end()), concat({{1, 2, 3, 4}, Bytes(8, 0)}));

    auto [ours, theirs] = gcmPair(true);
    auto& gcm = dynamic_cast<AESGCMTransportProtection&>(*ours);
    ByteBuffer packet;
    // The length stays outside the encryption in this scheme, so it does not count towards the
    // 16-byte alignment.
    SSHPacketSerializer::writePacket(M::NewKeysMessage{}, packet, false, 16);
    gcm.encryptPacket(packet, 0);
    // One packet advances the outbound nonce by exactly one step. Reusing a nonce under the same
    // key would break AES-GCM.
    EXPECT_EQ(gcm.outboundNonce(), [] { SSHAESGCMNonce n(Bytes(12, 0xA0)); n.advance(); return n; }());
}

TEST(AESGCMProtection, TamperedOrReorderedPacketsAreRefused)
{
    // Produces the packet as it goes on the wire: clear length, ciphertext, tag.
    auto seal = [](WireSSHTransportProtection& p, const SSHMessage& m) {
        ByteBuffer packet;
        SSHPacketSerializer::writePacket(m, packet, false, 16);
        p.encryptPacket(packet, 0);
        return readable(packet);
    };
    auto open = [](WireSSHTransportProtection& p, const Bytes& bytes, std::uint32_t sequence = 0) {
        auto slice = bufferOf(bytes);
        return readable(p.decryptAndVerifyRemainingPacket(slice, sequence));
    };
    {
        auto [ours, theirs] = gcmPair(false);
        const auto first = seal(*ours, M::NewKeysMessage{});
        const auto second = seal(*ours, M::ChannelEOFMessage{1});
        // The receiver still holds the nonce for the first packet, so the tag of the second does
        // not verify.
        EXPECT_THROW(open(*theirs, second), WireSSHCipherError) << "out of order";
    }
    // The packet has 36 bytes: 3 lies in the clear length, 10 in the ciphertext and 35 in the tag.
    // The length is readable but still covered by the tag.
    for (std::size_t flip : {std::size_t(3), std::size_t(10), std::size_t(35)}) {
        auto [ours, theirs] = gcmPair(false);
        auto packet = seal(*ours, M::NewKeysMessage{});
        packet[flip] ^= 1;
        EXPECT_THROW(open(*theirs, packet), WireSSHCipherError) << flip;
    }
    {
        auto [ours, theirs] = gcmPair(false);
        // The nonce comes from the protection's own counter, so an arbitrary packet number makes
        // no difference.
        EXPECT_EQ(open(*theirs, seal(*ours, M::NewKeysMessage{}), 12345), (Bytes{21})) << "sequence number ignored";
        // 15 encrypted bytes are not a whole number of 16-byte blocks, which is refused under an
        // error of its own.
        EXPECT_EQ(errorType([&] { open(*theirs, concat({uint32Bytes(15), Bytes(15 + 16, 0)})); }),
                  WireSSHError::ErrorType::invalidEncryptedPacketLength);
    }
}

TEST(AESGCMProtection, PaddingIsCheckedAfterTheTag)
{
    // Seal hand-made plaintexts so the tag is valid and only the padding is wrong.
    auto sealRaw = [](WireSSHTransportProtection& p, Bytes plain) {
        // Bypasses writePacket, which would choose correct padding itself.
        auto buffer = bufferOf(concat({uint32Bytes(static_cast<std::uint32_t>(plain.size())), plain}));
        p.encryptPacket(buffer, 0);
        return readable(buffer);
    };
    struct Case { Bytes plain; std::optional<WireSSHError::ErrorType> error; };
    // Each plaintext has 16 bytes. A count of 15 leaves an empty payload and passes, 3 is below
    // the minimum of 4, and 16 is more than the 15 bytes behind the count.
    const Case cases[] = {
        {concat({{15}, Bytes(15, 0)}), std::nullopt},
        {concat({{3}, {21}, Bytes(14, 0)}), WireSSHError::ErrorType::insufficientPadding},
        {concat({{16}, Bytes(15, 0)}), WireSSHError::ErrorType::excessPadding},
    };
    for (const auto& c : cases) {
        auto [ours, theirs] = gcmPair(true);
        auto slice = bufferOf(sealRaw(*ours, c.plain));
        if (!c.error) {
            EXPECT_EQ(theirs->decryptAndVerifyRemainingPacket(slice, 0).readableBytes(), 0u);
        } else {
            EXPECT_EQ(errorType([&] { theirs->decryptAndVerifyRemainingPacket(slice, 0); }), *c.error);
        }
    }
}

TEST(PacketLayer, SequenceNumbersWrapAndTamperedStreamsFailInTheParser)
{
    auto serializer = clearSerializer();
    auto parser = clearParser();
    auto [ours, theirs] = gcmPair(true);
    serializer.installProtection(ours);
    parser.installProtection(theirs);
    ByteBuffer stream;
    for (const auto& message : sampleMessages()) serializer.serialize(message, stream);
    // The whole stream goes in at once, so the parser has to find each packet boundary itself and
    // keep its nonce in step with the sender.
    parser.append(stream);
    for (const auto& message : sampleMessages()) EXPECT_EQ(*parser.nextPacket(), message);

    ByteBuffer tampered;
    serializer.serialize(M::ChannelEOFMessage{9}, tampered);
    auto bytes = readable(tampered);
    // The packet's length is 16, or 0x10, so this flip turns it into 0.
    bytes[3] ^= 0x10; // the clear length
    parser.append(bytes);
    EXPECT_ANY_THROW(parser.nextPacket());
}

TEST(PacketParser, CompactsOnlyWhenMoreThanAKilobyteAndHalfTheUnreadBytesWereConsumed)
{
    struct Case { std::size_t versionExtra; std::size_t unread; bool compacts; };
    // The line takes 10 bytes plus versionExtra and the packet 1008, so 6 gives 1024 consumed
    // bytes and 7 gives 1025. Compaction needs more than 1024 and more than half of what is
    // unread: 1025 beats half of 2048 but not half of 2050, which is 1025 itself.
    const Case cases[] = {{6, 2048, false}, {7, 2048, true}, {7, 2050, false}, {7, 2051, false}};
    for (const auto& c : cases) {
        SSHPacketParser parser(false);
        ByteBuffer bytes = ByteBuffer::fromString("SSH-2.0-" + std::string(c.versionExtra, 'v') + "\r\n");
        SSHPacketSerializer::writePacket(M::IgnoreMessage{bufferOf(Bytes(990, 0))}, bytes, true, 8);
        // Announces 4000 bytes but supplies fewer, so this part stays unread and its size is known
        // exactly.
        bytes.writeBytes(concat({uint32Bytes(4000), Bytes(c.unread - 4, 0)}));
        parser.append(bytes);
        ASSERT_TRUE(parser.nextPacket()->is<M::VersionMessage>());
        ASSERT_TRUE(parser.nextPacket()->is<M::IgnoreMessage>());
        EXPECT_EQ(parser.buffer().readerIndex(), c.compacts ? 0u : 1018u + c.versionExtra) << c.versionExtra << " " << c.unread;
        EXPECT_EQ(parser.buffer().readableBytes(), c.unread);
    }
}

namespace {

// Protects nothing and records what the packet layer asks of it.
struct RecordingProtection final : WireSSHTransportProtection {
    std::size_t cipherBlockSize() const override { return 8; }
    std::size_t macBytes() const override { return 0; }
    // Claiming an encrypted length makes the parser ask for the first block before it reads the
    // length, a path AES-GCM does not take.
    bool lengthEncrypted() const override { return true; }
    void updateKeys(const WireSSHSessionKeys&) override {}
    void decryptFirstBlock(ByteBuffer&) override { ++firstBlocks; }
    // Receives the packet from its length field on. It skips the 4 length bytes, reads the padding
    // count, cuts out the payload and then steps over the padding, so the packet is fully
    // consumed.
    ByteBuffer decryptAndVerifyRemainingPacket(ByteBuffer& packet, std::uint32_t sequence) override
    {
        inbound.push_back(sequence);
        packet.moveReaderIndex(4);
        const auto padding = *packet.readInteger<std::uint8_t>();
        auto payload = *packet.readSlice(packet.readableBytes() - padding);
        packet.moveReaderIndex(padding);
        return payload;
    }
    void encryptPacket(ByteBuffer&, std::uint32_t sequence) override { outbound.push_back(sequence); }
    int firstBlocks = 0;
    std::vector<std::uint32_t> inbound, outbound;
};

} // namespace

// Starts both counters at their largest value, so the second packet has to be number 0.
TEST(PacketLayer, SequenceNumbersWrapAroundInBothDirections)
{
    auto protection = std::make_shared<RecordingProtection>();
    auto serializer = clearSerializer();
    serializer.installProtection(protection);
    serializer.setSequenceNumber(0xFFFFFFFF);
    ByteBuffer stream;
    serializer.serialize(M::ChannelEOFMessage{1}, stream);
    serializer.serialize(M::ChannelEOFMessage{2}, stream);
    EXPECT_EQ(protection->outbound, (std::vector<std::uint32_t>{0xFFFFFFFF, 0}));
    EXPECT_EQ(serializer.sequenceNumber(), 1u);

    auto parser = clearParser();
    // One object can serve both ends because it holds no keys and records the two directions
    // separately.
    parser.installProtection(protection);
    parser.setSequenceNumber(0xFFFFFFFF);
    const auto bytes = readable(stream);
    // Seven bytes contain the whole length field but are one short of the 8-byte block.
    parser.append(Bytes(bytes.begin(), bytes.begin() + 7));
    EXPECT_FALSE(parser.nextPacket().has_value());
    EXPECT_EQ(protection->firstBlocks, 0) << "the first block needs a whole block";
    parser.append(Bytes(bytes.begin() + 7, bytes.end()));
    EXPECT_EQ(*parser.nextPacket(), SSHMessage(M::ChannelEOFMessage{1}));
    EXPECT_EQ(*parser.nextPacket(), SSHMessage(M::ChannelEOFMessage{2}));
    EXPECT_EQ(protection->inbound, (std::vector<std::uint32_t>{0xFFFFFFFF, 0}));
    // Once per packet, although the parser was called an extra time on partial input. With a real
    // cipher, decrypting the same block twice would garble it.
    EXPECT_EQ(protection->firstBlocks, 2);
    EXPECT_EQ(parser.sequenceNumber(), 1u);
}
