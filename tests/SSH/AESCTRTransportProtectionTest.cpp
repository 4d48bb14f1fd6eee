/*
 * Checks the AES-CTR packet protection with HMAC in three ways: round trips through the packet
 * serializer and parser, comparison with the same bytes computed directly by OpenSSL, and packets
 * that must be refused. sessionKeys produces matching keys for both ends, so a sender and a
 * receiver built from one seed understand each other. Both ends keep a running key stream, so
 * packets have to be opened in the order they were sealed, and new keys installed at the same
 * point.
 */
#include "SSH/AESCTRTransportProtection.h"
#include "SSH/LegacyCipherError.h"
#include "WireSSH/Wire/SSHPacketParser.h"
#include "WireSSH/Wire/SSHPacketSerializer.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <functional>
#include <memory>

using namespace vorel;
using namespace wiressh;
using M = SSHMessage;
using Bytes = std::vector<std::uint8_t>;
using net::ByteBuffer;

namespace {

// What one scheme should be, written down apart from the code under test. Sizes are in bytes, and
// `digest` is the name OpenSSL looks the hash up by. `macLength` is also the expected size of the
// MAC key.
struct SchemeUnderTest {
    std::string cipher;
    std::string mac;
    const EVP_CIPHER* evpCipher;
    std::size_t keySize;
    const char* digest;
    std::size_t macLength;
};

// The order counts: the tests match this list with legacyTransportProtections() by index.
const std::vector<SchemeUnderTest>& expectedSchemes()
{
    static const std::vector<SchemeUnderTest> schemes {
        {"aes256-ctr", "hmac-sha2-256", EVP_aes_256_ctr(), 32, "SHA256", 32},
        {"aes256-ctr", "hmac-sha2-512", EVP_aes_256_ctr(), 32, "SHA512", 64},
        {"aes256-ctr", "hmac-sha1", EVP_aes_256_ctr(), 32, "SHA1", 20},
        {"aes192-ctr", "hmac-sha2-256", EVP_aes_192_ctr(), 24, "SHA256", 32},
        {"aes192-ctr", "hmac-sha2-512", EVP_aes_192_ctr(), 24, "SHA512", 64},
        {"aes192-ctr", "hmac-sha1", EVP_aes_192_ctr(), 24, "SHA1", 20},
        {"aes128-ctr", "hmac-sha2-256", EVP_aes_128_ctr(), 16, "SHA256", 32},
        {"aes128-ctr", "hmac-sha2-512", EVP_aes_128_ctr(), 16, "SHA512", 64},
        {"aes128-ctr", "hmac-sha1", EVP_aes_128_ctr(), 16, "SHA1", 20},
    };
    return schemes;
}

// Makes repeatable bytes that differ from their neighbours, so a shifted or swapped piece shows
// up. Values wrap at 256: size 3 with seed 250 gives 250, 1, 8.
Bytes filled(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

// Keys as one side derives them; the peer's are the same with the directions swapped.
WireSSHSessionKeys sessionKeys(const ExpectedKeySizes& sizes, std::uint8_t seed, bool peer = false)
{
    const Bytes ivA = filled(sizes.ivSize, seed), ivB = filled(sizes.ivSize, seed + 1);
    // The IV's last bytes near the wrap, so the counter carries across bytes.
    Bytes ivNearWrap = ivA;
    // In a 16-byte IV these are the last four bytes. Adding one for the second block turns them
    // all to zero and carries into byte 11, which an implementation counting in 32 bits only would
    // miss.
    for (std::size_t i = 12; i < ivNearWrap.size(); ++i) ivNearWrap[i] = 0xFF;
    const SymmetricKey encA(filled(sizes.encryptionKeySize, seed + 2)), encB(filled(sizes.encryptionKeySize, seed + 3));
    const SymmetricKey macA(filled(sizes.macKeySize, seed + 4)), macB(filled(sizes.macKeySize, seed + 5));
    WireSSHSessionKeys keys;
    // What one side sends with, the other must receive with: the IV near the wrap is outbound here
    // and inbound for the peer. The keys below are crossed in the same way.
    keys.initialOutboundIV = peer ? ivB : ivNearWrap;
    keys.initialInboundIV = peer ? ivNearWrap : ivB;
    keys.outboundEncryptionKey = peer ? encB : encA;
    keys.inboundEncryptionKey = peer ? encA : encB;
    keys.outboundMACKey = peer ? macB : macA;
    keys.inboundMACKey = peer ? macA : macB;
    return keys;
}

// Encrypts everything in a single call, which gives the reference key stream. CTR adds no padding,
// so the output is as long as the input and no final step is needed.
Bytes ctrOneShot(const EVP_CIPHER* cipher, const SymmetricKey& key, const Bytes& iv, const Bytes& plain)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(context, cipher, nullptr, key.bytes().data(), iv.data());
    Bytes out(plain.size());
    int length = 0;
    EVP_EncryptUpdate(context, out.data(), &length, plain.data(), static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(context);
    return out;
}

Bytes hmacOneShot(const char* digest, const SymmetricKey& key, std::uint32_t sequence, const Bytes& plain)
{
    // The MAC covers the packet's sequence number, as four bytes with the highest first, and then
    // the plaintext. Sequence 7 becomes 0, 0, 0, 7.
    Bytes input {std::uint8_t(sequence >> 24), std::uint8_t(sequence >> 16), std::uint8_t(sequence >> 8), std::uint8_t(sequence)};
    input.insert(input.end(), plain.begin(), plain.end());
    // 64 bytes hold the longest of these MACs, that of SHA-512; the result is cut to the real
    // length afterwards.
    Bytes out(64);
    std::size_t length = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.bytes().data(), key.bytes().size(), input.data(),
              input.size(), out.data(), out.size(), &length);
    out.resize(length);
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Returns the kind of the error thrown. If there is none, it records a failure and returns
// cryptorFailed, which no case below expects, so the comparison fails as well and names the case.
LegacyCipherError::Kind errorKind(const std::function<void()>& action)
{
    try {
        action();
    } catch (const LegacyCipherError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no LegacyCipherError";
    return LegacyCipherError::Kind::cryptorFailed;
}

} // namespace

TEST(AESCTRTransportProtection, nineSchemesInOrderCarryEveryMessageThroughThePacketLayer)
{
    const auto& schemes = legacyTransportProtections();
    // Stops the test here if the counts differ, since the loop uses one index for both lists.
    ASSERT_EQ(schemes.size(), expectedSchemes().size());
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const auto& scheme = schemes[i];
        const auto& expected = expectedSchemes()[i];
        SCOPED_TRACE(expected.cipher + " " + expected.mac);
        EXPECT_EQ(scheme.cipherName, expected.cipher);
        EXPECT_EQ(scheme.macName, expected.mac);
        EXPECT_EQ(scheme.cipherBlockSize, 16u);
        EXPECT_EQ(scheme.keySizes, (ExpectedKeySizes {16, expected.keySize, expected.macLength}));

        SSHPacketSerializer serializer;
        ByteBuffer stream;
        // The version line travels unencrypted. The parser has to take it before the protection is
        // installed, or the ciphers would be applied to plain text.
        serializer.serialize(M::VersionMessage {"SSH-2.0-test"}, stream);
        SSHPacketParser parser(true);
        parser.append(stream);
        ASSERT_TRUE(parser.nextPacket());
        // The version line has been parsed already; left in the stream, it would be fed to the
        // parser again among the encrypted packets.
        stream.clear();

        serializer.installProtection(scheme.make(sessionKeys(scheme.keySizes, 1)));
        parser.installProtection(scheme.make(sessionKeys(scheme.keySizes, 1, true)));
        const std::vector<SSHMessage> messages {
            M::ServiceRequestMessage {"ssh-userauth"},
            M::ChannelDataMessage {3, ByteBuffer::fromBytes(filled(70000, 9))},
            M::IgnoreMessage {ByteBuffer::fromBytes(Bytes(1, 1))},
            M::ChannelEOFMessage {3},
            M::DebugMessage {false, "d", ""},
        };
        for (const auto& message : messages) serializer.serialize(message, stream);
        const Bytes wire = stream.readableCopy();
        std::vector<SSHMessage> seen;
        // Pieces of 997 bytes do not fit the 16-byte blocks (997 is 62 blocks and 5 bytes), so
        // packets arrive cut inside blocks. The parser has to keep what is incomplete, and one
        // piece may also complete several packets.
        for (std::size_t at = 0; at < wire.size(); at += 997) {
            parser.append(std::span(wire).subspan(at, std::min<std::size_t>(997, wire.size() - at)));
            while (auto message = parser.nextPacket()) seen.push_back(*message);
        }
        EXPECT_EQ(seen, messages);
        // Nothing may be left over: a MAC not fully consumed would remain here.
        EXPECT_EQ(parser.buffer().readableBytes(), 0u);
    }
}

TEST(AESCTRTransportProtection, wireFormMatchesAnIndependentComputation)
{
    for (std::size_t i = 0; i < expectedSchemes().size(); ++i) {
        const auto& expected = expectedSchemes()[i];
        const auto& scheme = legacyTransportProtections()[i];
        SCOPED_TRACE(expected.cipher + " " + expected.mac);
        const WireSSHSessionKeys keys = sessionKeys(scheme.keySizes, 40);
        auto protection = scheme.make(keys);
        // Lengths that are not block multiples: the key stream must continue
        // in the middle of a block, with the counter carrying across bytes.
        const Bytes first = filled(21, 1), second = filled(47, 2);
        ByteBuffer a = ByteBuffer::fromBytes(first), b = ByteBuffer::fromBytes(second);
        // The sequence number enters the MAC only. The key stream depends on the bytes already
        // encrypted, so the two packets have to be sealed in this order.
        protection->encryptPacket(a, 7);
        protection->encryptPacket(b, 8);

        // Both packets form one stream of 68 bytes. The first ends after 21, so the second begins
        // with byte 5 of the second block; restarting at a block boundary would give other bytes.
        // The MAC is taken over the plaintext and appended unencrypted.
        const Bytes stream = ctrOneShot(expected.evpCipher, keys.outboundEncryptionKey, keys.initialOutboundIV,
                                        concat({first, second}));
        EXPECT_EQ(a.readableCopy(), concat({Bytes(stream.begin(), stream.begin() + 21),
                                            hmacOneShot(expected.digest, keys.outboundMACKey, 7, first)}));
        EXPECT_EQ(b.readableCopy(), concat({Bytes(stream.begin() + 21, stream.end()),
                                            hmacOneShot(expected.digest, keys.outboundMACKey, 8, second)}));
    }
}

TEST(AESCTRTransportProtection, refusesDamagedAndHostilePackets)
{
    using Kind = LegacyCipherError::Kind;
    using Scheme = AESCTRTransportProtection<AES128CTRSpec, HMACSHA256Spec>;
    const ExpectedKeySizes sizes = Scheme::keySizes();

    // Seals `plain` as it is, then opens it the way the packet parser does.
    auto open = [&](const Bytes& plain, const std::function<void(Bytes&)>& damage = {}) {
        // A new pair for each call, so both counters start at the same place and a damaged packet
        // cannot disturb the next case.
        Scheme sender(sessionKeys(sizes, 3));
        Scheme receiver(sessionKeys(sizes, 3, true));
        ByteBuffer sealed = ByteBuffer::fromBytes(plain);
        sender.encryptPacket(sealed, 0);
        Bytes wire = sealed.readableCopy();
        if (damage) damage(wire);
        ByteBuffer packet = ByteBuffer::fromBytes(wire);
        // The first block has to be opened before the rest: it holds the length, and decrypting it
        // moves the receiver's key stream forward to where the second call continues.
        receiver.decryptFirstBlock(packet);
        return receiver.decryptAndVerifyRemainingPacket(packet, 0).readableCopy();
    };
    // Writes a packet header over filler bytes: the length in four bytes, highest first, then the
    // padding size. `total` is the real size and is not checked against `length`, so a header can
    // lie.
    auto packet = [](std::uint32_t length, std::uint8_t padding, std::size_t total) {
        Bytes p = filled(total, 5);
        p[0] = std::uint8_t(length >> 24), p[1] = std::uint8_t(length >> 16), p[2] = std::uint8_t(length >> 8),
        p[3] = std::uint8_t(length), p[4] = padding;
        return p;
    };

    // The length does not count its own four bytes: 28 + 4 = 32, two whole blocks. Less the
    // padding size byte and 4 bytes of padding, 28 - 1 - 4 = 23 bytes of payload remain, from
    // offset 5 up to 28.
    const Bytes wellFormed = packet(28, 4, 32);
    EXPECT_EQ(open(wellFormed), Bytes(wellFormed.begin() + 5, wellFormed.begin() + 28));
    struct Case {
        std::string name;
        std::function<void()> action;
        Kind kind;
    };
    // SSH asks for at least 4 bytes of padding, so 3 is refused, and 28 would not fit beside the
    // size byte in a length of 28. The case with two faults fixes the order of the checks: the MAC
    // comes before the padding, so nothing is said about contents that were not authenticated. A
    // length of 29 makes 33 bytes, one more than two blocks.
    const std::vector<Case> cases {
        {"padding of 3", [&] { open(packet(28, 3, 32)); }, Kind::badPadding},
        {"padding past the packet", [&] { open(packet(28, 28, 32)); }, Kind::badPadding},
        {"a flipped MAC byte wins over bad padding", [&] { open(packet(28, 3, 32), [](Bytes& w) { w.back() ^= 1; }); },
         Kind::macMismatch},
        {"a flipped ciphertext byte", [&] { open(packet(28, 4, 32), [](Bytes& w) { w[20] ^= 0x80; }); }, Kind::macMismatch},
        {"a length that does not fill whole blocks", [&] { open(packet(29, 4, 33)); }, Kind::badPacketLength},
        {"a length above the transport's bound",
         [&] { open(packet(SSHPacketParser::maximumPacketLength + 12, 4, 32)); }, Kind::badPacketLength},
        {"plaintext shorter than five bytes",
         [&] {
             // Four bytes make no whole first block, so decryptFirstBlock is left out and the
             // packet goes straight to the second step. The MAC is genuine; the missing padding
             // size byte is what gets refused.
             Scheme sender(sessionKeys(sizes, 3)), receiver(sessionKeys(sizes, 3, true));
             ByteBuffer sealed = ByteBuffer::fromBytes(Bytes(4, 0));
             sender.encryptPacket(sealed, 0);
             receiver.decryptAndVerifyRemainingPacket(sealed, 0);
         },
         Kind::badPadding},
        {"an empty outbound packet",
         [&] {
             Scheme sender(sessionKeys(sizes, 3));
             ByteBuffer empty;
             sender.encryptPacket(empty, 0);
         },
         Kind::badPacketLength},
        {"an encryption key of the wrong size",
         [&] {
             // AES-128 takes 16 bytes. Only the inbound key is wrong here, so the constructor has
             // to check both directions.
             auto keys = sessionKeys(sizes, 3);
             keys.inboundEncryptionKey = SymmetricKey(Bytes(32, 1));
             Scheme scheme(keys);
         },
         Kind::badKeySize},
        {"new keys of the wrong size",
         [&] {
             // The first keys fit, so the error can come only from updateKeys, which has to check
             // sizes just as the constructor does. This time the outbound key is wrong.
             Scheme scheme(sessionKeys(sizes, 3));
             auto keys = sessionKeys(sizes, 4);
             keys.outboundEncryptionKey = SymmetricKey(Bytes(24, 1));
             scheme.updateKeys(keys);
         },
         Kind::badKeySize},
    };
    for (const auto& c : cases) EXPECT_EQ(errorKind(c.action), c.kind) << c.name;

    // Through the packet parser: a length that cannot fill whole blocks fails
    // on the first block, before the parser waits for (and buffers) the
    // megabyte it announces.
    SSHPacketParser parser(true);
    // 11 counts the nine characters and the line end, without the closing zero of the literal.
    parser.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("SSH-2.0-x\r\n"), 11));
    ASSERT_TRUE(parser.nextPacket());
    parser.installProtection(std::make_shared<Scheme>(sessionKeys(sizes, 3, true)));
    Scheme sender(sessionKeys(sizes, 3));
    // 1000001 + 4 leaves 5 when divided by 16, so the length can be refused as soon as it is
    // readable. Only one block of the announced packet really exists.
    ByteBuffer hostile = ByteBuffer::fromBytes(packet(1000001, 4, 16));
    sender.encryptPacket(hostile, 0);
    // Passes on the first block alone and holds back the MAC, so the refusal can rest on nothing
    // but the length.
    parser.append(hostile.readableView().first(16));
    EXPECT_EQ(errorKind([&] { parser.nextPacket(); }), Kind::badPacketLength);
}

TEST(AESCTRTransportProtection, keysCanBeReplacedBetweenPackets)
{
    using Scheme = AESCTRTransportProtection<AES192CTRSpec, HMACSHA1Spec>;
    Scheme sender(sessionKeys(Scheme::keySizes(), 1)), receiver(sessionKeys(Scheme::keySizes(), 1, true));
    for (std::uint8_t round = 0; round < 3; ++round) {
        Bytes plain = filled(48, round);
        // The length 44 plus its own four bytes fills 48, three blocks. With 10 bytes of padding,
        // 44 - 1 - 10 = 33 bytes of payload remain, from offset 5 up to 38.
        plain[0] = plain[1] = plain[2] = 0, plain[3] = 44, plain[4] = 10;
        ByteBuffer sealed = ByteBuffer::fromBytes(plain);
        // The sequence number keeps counting across the key changes; both sides must pass the same
        // one or the MAC does not match.
        sender.encryptPacket(sealed, round);
        receiver.decryptFirstBlock(sealed);
        EXPECT_EQ(receiver.decryptAndVerifyRemainingPacket(sealed, round).readableCopy(),
                  Bytes(plain.begin() + 5, plain.begin() + 38));
        // Both sides change after the same packet and from the same seed. If one changed earlier,
        // the next packet would be sealed and opened with different keys.
        sender.updateKeys(sessionKeys(Scheme::keySizes(), std::uint8_t(50 + round)));
        receiver.updateKeys(sessionKeys(Scheme::keySizes(), std::uint8_t(50 + round), true));
    }
}

TEST(LegacyCipherError, texts)
{
    // A short packet and a bad length read the same to the user; only the kind tells them apart.
    EXPECT_EQ(LegacyCipherError::shortPacket().localizedDescription(), "The server sent a packet Vorel couldn't read.");
    EXPECT_EQ(LegacyCipherError::badPacketLength().localizedDescription(), "The server sent a packet Vorel couldn't read.");
    EXPECT_EQ(LegacyCipherError::badPadding().localizedDescription(), "The server sent a malformed packet.");
    EXPECT_EQ(LegacyCipherError::macMismatch().localizedDescription(),
              "A packet from the server failed its integrity check — the connection was dropped.");
    EXPECT_EQ(LegacyCipherError::badKeySize().localizedDescription(),
              "The server negotiated a key size Vorel doesn't support.");
    // The OpenSSL error number given to cryptorFailed is put into the text.
    EXPECT_EQ(LegacyCipherError::cryptorFailed(42).localizedDescription(),
              "The encryption engine failed while talking to this server. (OpenSSL error 42)");
}
