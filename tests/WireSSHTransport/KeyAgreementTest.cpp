/*
 * Checks the arithmetic under the key exchange: shared secrets, the range and format of peer
 * values, and the derivation of session keys. The agreement tests make two private keys, cross
 * their public values through agree() and compare both results, including the re-encoded peer
 * value that goes into the exchange hash. The derivation tests recompute a key step by step with a
 * hasher and compare it with the library's result.
 */
#include "WireSSH/KeyExchange/EVPKeyAgreementPrivateKey.h"
#include "WireSSH/KeyExchange/SessionKeyDerivation.h"
#include "WireSSH/KeyExchange/VorelDHGroup14SHA1PrivateKey.h"
#include "WireSSH/WireSSHError.h"
#include "WireSSH/BytesHelpers.h"
#include "ThrownErrorType.h"

#include <gtest/gtest.h>

#include <memory>

using namespace wiressh;
using namespace wiressh::test;

namespace {

// Kinds 0 to 3 are cast straight to the Curve enumeration, and 4 selects the finite-field group.
// The loop below and its table of lengths rely on this order.
std::unique_ptr<ECDHCompatiblePrivateKey> makeKey(int kind)
{
    if (kind == 4) return std::make_unique<VorelDHGroup14SHA1PrivateKey>();
    return std::make_unique<EVPKeyAgreementPrivateKey>(static_cast<EVPKeyAgreementPrivateKey::Curve>(kind));
}

} // namespace

TEST(KeyAgreement, BothSidesAgreeForEveryMethodAndReencodeThePeerValue)
{
    // An uncompressed point is one format byte and two coordinates: 1 + 2 * 32 = 65, 1 + 2 * 48 =
    // 97 and 1 + 2 * 66 = 133. A Curve25519 value is a bare 32 bytes.
    const std::size_t valueLengths[] = {65, 97, 133, 32};
    for (int kind = 0; kind < 5; ++kind) {
        SCOPED_TRACE(kind);
        auto client = makeKey(kind), server = makeKey(kind);
        const auto clientValue = client->publicValue();
        // The group 14 value is a multiple-precision integer, whose length changes with leading
        // zeros and the sign byte, so no fixed length is expected.
        if (kind < 4) {
            EXPECT_EQ(clientValue.size(), valueLengths[kind]);
        }
        const auto atServer = server->agree(clientValue);
        const auto atClient = client->agree(server->publicValue());
        EXPECT_EQ(atServer.sharedSecret, atClient.sharedSecret);
        EXPECT_EQ(atServer.peerPublicValue, clientValue);
        EXPECT_EQ(atClient.peerPublicValue, server->publicValue());
    }
}

TEST(KeyAgreement, RefusesMalformedAndWeakPeerValues)
{
    EVPKeyAgreementPrivateKey x25519(EVPKeyAgreementPrivateKey::Curve::curve25519);
    try {
        // Zero is a low-order point that turns any private key into an all-zero secret, so it
        // needs its own error and not just a failed agreement.
        x25519.agree(Bytes(32, 0));
        FAIL() << "all-zero peer value accepted";
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.type(), WireSSHError::ErrorType::weakSharedSecret);
        EXPECT_EQ(error.diagnostics(), "Curve25519");
    }
    EXPECT_ANY_THROW(x25519.agree(Bytes(31, 7)));

    EVPKeyAgreementPrivateKey p256(EVPKeyAgreementPrivateKey::Curve::p256);
    auto notOnCurve = p256.publicValue();
    // For a given x only y and p - y lie on the curve, so changing the lowest bit of y moves the
    // point off it.
    notOnCurve.back() ^= 1;
    EXPECT_ANY_THROW(p256.agree(notOnCurve));
    auto compressed = p256.publicValue();
    // The prefix now announces a compressed point while both coordinates are still there.
    compressed[0] = 0x02;
    EXPECT_ANY_THROW(p256.agree(compressed));
}

TEST(Group14, PrimeAndPrivateExponentHaveTheirShape)
{
    const auto& prime = group14Prime();
    ASSERT_EQ(prime.size(), 256u);
    EXPECT_EQ(Bytes(prime.begin(), prime.begin() + 8), Bytes(8, 0xFF));
    EXPECT_EQ(Bytes(prime.end() - 8, prime.end()), Bytes(8, 0xFF));
    EXPECT_EQ(prime[8], 0xC9);
    VorelDHGroup14SHA1PrivateKey key;
    ASSERT_EQ(key.privateExponent().size(), 32u);
    // The top bit is set, so the exponent has its full 256 bits.
    EXPECT_TRUE(key.privateExponent()[0] & 0x80);
}

// The accepted range runs from 2 to p - 2. The values just outside it would give a trivial or
// predictable secret.
TEST(Group14, RangeChecksRefuseTheEdgesAndAcceptTheirNeighbours)
{
    VorelDHGroup14SHA1PrivateKey key;
    const auto& p = group14Prime();
    auto pMinus1 = p, pMinus2 = p;
    // The prime ends in 0xFF, so subtracting 1 or 2 from the last byte needs no borrow.
    pMinus1.back() -= 1;
    pMinus2.back() -= 2;
    auto longer = p;
    longer.insert(longer.begin(), 1);
    // The three-byte entry is the number 1 behind leading zeros: the check has to go by value, not
    // by length. The last entry is longer than the prime and therefore larger.
    for (const Bytes& refused : {Bytes{0}, Bytes{1}, Bytes{0, 0, 1}, pMinus1, p, longer}) {
        try {
            key.agree(refused);
            // Records the failure without leaving the test, so the remaining values are still
            // tried.
            ADD_FAILURE() << "accepted a value of " << refused.size() << " bytes";
        } catch (const WireSSHError& error) {
            EXPECT_EQ(error.type(), WireSSHError::ErrorType::protocolViolation);
            EXPECT_EQ(error.diagnostics(), "Protocol diffie-hellman violated due to peer public value out of range");
        }
    }
    EXPECT_NO_THROW(key.agree(Bytes{2}));
    EXPECT_NO_THROW(key.agree(pMinus2));
    // No bytes at all is an encoding error, distinct from a number out of range.
    EXPECT_EQ(errorType([&] { key.agree(Bytes{}); }), WireSSHError::ErrorType::invalidPacketFormat);
}

TEST(Group14, PeerValueWithExtraZerosIsHashedCanonicallyAndHighValuesGetASignByte)
{
    VorelDHGroup14SHA1PrivateKey a, b;
    auto padded = b.publicKey().value;
    padded.insert(padded.begin(), {0, 0});
    const auto agreement = a.agree(padded);
    // The padding must not reach the hash, or two sides that agree on the number would still
    // compute different hashes.
    EXPECT_EQ(agreement.peerPublicValue, b.publicKey().mpintBytes());
    EXPECT_EQ(agreement.sharedSecret, b.agree(a.publicValue()).sharedSecret);

    // 0x90 has its top bit set, so a zero byte goes in front to keep the integer positive: 256
    // bytes become 257.
    VorelDHPublicKey high{Bytes(256, 0x90)};
    EXPECT_EQ(high.mpintBytes().size(), 257u);
    EXPECT_EQ(high.mpintBytes()[0], 0);
    EXPECT_EQ(VorelDHPublicKey{}.mpintBytes(), Bytes{0});
}

TEST(SessionKeys, DirectionsMirrorAndLongKeysChainDigests)
{
    const Bytes secret = {0x80, 1, 2, 3};
    const Bytes hash(20, 0x11);
    const auto sessionID = bufferOf(Bytes(20, 0x22));
    // The order is IV, encryption key, MAC key, as the byte counts checked below show. A 32-byte
    // key needs more than one 20-byte SHA-1 digest, which forces the chaining.
    const ExpectedKeySizes sizes{12, 32, 16};
    const auto client = deriveSessionKeys(secret, hash, sessionID, sizes, true, "SHA1");
    const auto server = deriveSessionKeys(secret, hash, sessionID, sizes, false, "SHA1");
    EXPECT_EQ(client.outboundEncryptionKey, server.inboundEncryptionKey);
    EXPECT_EQ(client.inboundEncryptionKey, server.outboundEncryptionKey);
    EXPECT_EQ(client.initialOutboundIV, server.initialInboundIV);
    EXPECT_EQ(client.initialInboundIV, server.initialOutboundIV);
    EXPECT_EQ(client.outboundMACKey, server.inboundMACKey);
    // The two directions must not share a key.
    EXPECT_FALSE(client.outboundEncryptionKey == client.inboundEncryptionKey);
    EXPECT_EQ(client.outboundEncryptionKey.byteCount(), 32u);
    EXPECT_EQ(client.initialOutboundIV.size(), 12u);

    // Key "C" for 32 bytes under SHA-1: K1 = H(K||H||"C"||sid), K2 = H(K||H||K1).
    SSHHasher base("SHA1");
    base.updateMPInt(secret);
    base.update(hash);
    // Copying the hasher forks its state after K and H, so the common prefix is fed in once and
    // each digest starts from it.
    SSHHasher first(base);
    const Bytes letter = {'C'};
    first.update(letter);
    first.update(sessionID.readableView());
    const auto k1 = first.finalize();
    SSHHasher second(base);
    second.update(k1);
    const auto k2 = second.finalize();
    Bytes expected(k1);
    // The first digest gives 20 bytes, and 12 from the second fill the key to 32. The rest of the
    // second digest is dropped.
    expected.insert(expected.end(), k2.begin(), k2.begin() + 12);
    EXPECT_EQ(Bytes(client.outboundEncryptionKey.bytes().begin(), client.outboundEncryptionKey.bytes().end()), expected);
    EXPECT_EQ(client.initialOutboundIV, expandKeyMaterial(base, 'A', sessionID, 12));
}

// Leading zeros go first, then a zero is put back if the top bit is set: 00 00 8F 01 becomes 00 8F
// 01, while 7F 01 stays as it is.
TEST(SessionKeys, SharedSecretIsHashedAsAnMPInt)
{
    EXPECT_EQ(mpintBody(Bytes{0, 0, 0x8F, 1}), (Bytes{0, 0x8F, 1}));
    EXPECT_EQ(mpintBody(Bytes{0x7F, 1}), (Bytes{0x7F, 1}));
    EXPECT_EQ(mpintBody(Bytes{0x80}), (Bytes{0, 0x80}));
}
