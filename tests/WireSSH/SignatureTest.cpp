/*
 * Tests signatures and private keys from two sides: against ssh-keygen and OpenSSL as independent
 * implementations, and against hand-built wire bytes. The helpers wireOf and readWire carry
 * signatures through the encoder and decoder, and SSHSig supplies the envelope and signed blob
 * that ssh-keygen uses. RSA signatures come from ssh-keygen or RSASigner, because the private keys
 * built here are Ed25519 and ECDSA only. Further tests pin the integer encoding of ECDSA, the
 * difference between refused and incomplete input, and the checks made when a key is built from
 * its parts.
 */
#include "WireSSH/KeyExchange/WireSSHCryptoError.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHSignature.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include "BytesHelpers.h"
#include "SSHKeygen.h"
#include "SSHSig.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <type_traits>

using namespace wiressh;
using namespace wiressh::test;
using SigKind = WireSSHSignature::Kind;

namespace {

// Gives one fresh key of each kind. The order matters: tests take keys[0] as the Ed25519 key and
// match the rest by index against a table of expected values.
std::vector<WireSSHPrivateKey> ourKeys()
{
    return {WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey::generate()),
            WireSSHPrivateKey::initP256Key(ECDSAPrivateKey::generate(ECCurve::p256)),
            WireSSHPrivateKey::initP384Key(ECDSAPrivateKey::generate(ECCurve::p384)),
            WireSSHPrivateKey::initP521Key(ECDSAPrivateKey::generate(ECCurve::p521))};
}

// Encodes into an empty buffer, so the count the writer returns must equal all the bytes now
// readable.
Bytes wireOf(const WireSSHSignature& signature)
{
    ByteBuffer buffer;
    const std::size_t written = writeSSHSignature(buffer, signature);
    EXPECT_EQ(written, buffer.readableBytes());
    return readable(buffer);
}

// Expects exactly one whole signature: anything left over after it fails the calling test. Input
// that is meant to be cut short or refused goes straight to readSSHSignature instead.
WireSSHSignature readWire(const Bytes& wire)
{
    auto buffer = bufferOf(wire);
    auto signature = readSSHSignature(buffer);
    EXPECT_TRUE(signature);
    EXPECT_EQ(buffer.readableBytes(), 0u);
    return *signature;
}

// Signs with OpenSSL straight from an ssh-keygen RSA key, so every SSH RSA
// algorithm (including SHA-1, which ssh-keygen no longer makes) gets a real signature.
class RSASigner {
public:
    // The order of steps matters. The public key is taken from what generate returns; then
    // ssh-keygen rewrites the private key file in place as PEM, with an empty passphrase before
    // and after, since OpenSSL's PEM reader does not understand OpenSSH's own private key format.
    RSASigner(const SSHKeygen& keygen, const std::string& name, int bits)
    {
        publicKey_ = WireSSHPublicKey::initOpenSSHPublicKey(keygen.generate(name, "rsa", bits));
        keygen.run({"-q", "-p", "-m", "PEM", "-N", "", "-P", "", "-f", keygen.path(name)});
        std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(keygen.path(name).c_str(), "r"), fclose);
        key_.reset(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
        EXPECT_TRUE(key_);
    }

    // Takes the unhashed message, since OpenSSL hashes it with the digest that belongs to the
    // algorithm. The result carries that algorithm's name, which is what a verifier goes by.
    WireSSHSignature sign(VorelRSAAlgorithm algorithm, const Bytes& message) const
    {
        const char* digest = algorithm == VorelRSAAlgorithm::sshRSA ? "SHA1"
            : algorithm == VorelRSAAlgorithm::rsaSHA2_256         ? "SHA256"
                                                                  : "SHA512";
        std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t length = 0;
        EVP_DigestSignInit_ex(context.get(), nullptr, digest, nullptr, nullptr, key_.get(), nullptr);
        // Called without an output buffer, this only reports the size needed, 256 bytes for a
        // 2048-bit key. The second call does the signing.
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size());
        Bytes signature(length);
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size());
        return WireSSHSignature::rsa(algorithm, signature);
    }

    const WireSSHPublicKey& publicKey() const { return *publicKey_; }

private:
    // Empty until the constructor body has the key text from ssh-keygen; publicKey() relies on it
    // being set.
    std::optional<WireSSHPublicKey> publicKey_;
    // Owns the OpenSSL key and frees it with EVP_PKEY_free. It starts as null because the key can
    // be read only after the file has been rewritten.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
};

} // namespace

// Runs each key type through ssh-keygen's signing, then checks the key blob, the signature's kind,
// its encoding and its validity.
TEST(WireSSHSignature, SignaturesMadeBySSHKeygenVerify)
{
    SSHKeygen keygen;
    const std::string message = "the quick brown fox\n";
    SSHKeygen::writeFile(keygen.path("message"), message);
    const struct {
        std::string type;
        int bits;
        SigKind kind;
    } cases[] = {
        {"ed25519", 0, SigKind::ed25519},   {"ecdsa", 256, SigKind::ecdsaP256}, {"ecdsa", 384, SigKind::ecdsaP384},
        {"ecdsa", 521, SigKind::ecdsaP521}, {"rsa", 2048, SigKind::vorelRSA},
    };
    for (const auto& c : cases) {
        // Type and size together keep the three ECDSA keys in separate files: ecdsa256, ecdsa384
        // and ecdsa521.
        const std::string name = c.type + std::to_string(c.bits);
        SCOPED_TRACE(name);
        const auto key = WireSSHPublicKey::initOpenSSHPublicKey(keygen.generate(name, c.type, c.bits));
        ASSERT_EQ(keygen.run({"-Y", "sign", "-f", keygen.path(name), "-n", "file", keygen.path("message")}), 0);
        const auto envelope = SSHSig::parseArmored(SSHKeygen::readFile(keygen.path("message.sig")));
        // ssh-keygen names its output after the message, so each round would meet the previous
        // round's signature if it stayed here.
        std::remove(keygen.path("message.sig").c_str());

        auto keyBlob = bufferOf(envelope.publicKey);
        EXPECT_EQ(readSSHHostKey(keyBlob), key);
        const auto signature = readWire(envelope.signature);
        EXPECT_EQ(signature.kind(), c.kind);
        // Encoding what was read must give back ssh-keygen's own bytes, which holds only if both
        // write integers in the same minimal form.
        EXPECT_EQ(wireOf(signature), envelope.signature);

        const auto signedData = SSHSig::signedData("file", envelope.hashAlgorithm, message);
        EXPECT_TRUE(key.isValidSignature(signature, bufferOf(signedData)));
        // One added full stop changes the message hash inside the signed blob, so the same
        // signature must fail.
        EXPECT_FALSE(key.isValidSignature(signature, bufferOf(SSHSig::signedData("file", envelope.hashAlgorithm,
                                                                                 "the quick brown fox.\n"))));
        Bytes tampered = envelope.signature;
        // The third byte from the end belongs to the signature value, not to a length field. The
        // altered blob therefore still parses, and it is the verification that must fail.
        tampered[tampered.size() - 3] ^= 0x01;
        EXPECT_FALSE(key.isValidSignature(readWire(tampered), bufferOf(signedData)));
    }
}

// The reverse direction: the library signs, armored() wraps the result, and ssh-keygen judges it.
TEST(WireSSHSignature, OurSignaturesVerifyWithSSHKeygen)
{
    SSHKeygen keygen;
    const std::string message = "signed by the library\n";
    SSHKeygen::writeFile(keygen.path("message"), message);
    SSHKeygen::writeFile(keygen.path("other"), "something else\n");
    for (const auto& key : ourKeys()) {
        const auto publicKey = key.publicKey();
        SCOPED_TRACE(publicKey.keyPrefix());
        ByteBuffer keyBlob;
        writeSSHHostKey(keyBlob, publicKey);
        // The namespace "file" and the hash "sha512" are part of the signed blob, so they must
        // agree with the envelope below and with the -n option of the verify command.
        const auto signature = key.signPayload(bufferOf(SSHSig::signedData("file", "sha512", message)));
        SSHKeygen::writeFile(keygen.path("message.sig"),
                             SSHSig{readable(keyBlob), "file", "sha512", wireOf(signature)}.armored());
        // An allowed signers line is a principal followed by a public key. The principal must
        // match the one given with -I, or ssh-keygen finds no key to trust.
        SSHKeygen::writeFile(keygen.path("allowed"), "signer@vorel " + publicKey.openSSHPublicKeyText() + "\n");

        const std::vector<std::string> verify = {"-Y", "verify", "-f", keygen.path("allowed"), "-I", "signer@vorel",
                                                 "-n", "file", "-s", keygen.path("message.sig")};
        std::string output;
        EXPECT_EQ(keygen.run(verify, keygen.path("message"), &output), 0) << output;
        // Same signature and key but another file's content, so a nonzero exit shows that the
        // message itself is checked.
        EXPECT_NE(keygen.run(verify, keygen.path("other")), 0);
    }
}

// Covers both key sizes with all three RSA algorithms, including a wire round trip, a changed hash
// and signatures that cannot fit the key.
TEST(WireSSHSignature, RSASignaturesOfEveryAlgorithmVerifyByTheNameTheyCarry)
{
    SSHKeygen keygen;
    // Stands for a key exchange hash. RSA treats these 32 bytes as a message and hashes them once
    // more with the algorithm's own digest, in RSASigner as in the verifier.
    const Bytes exchangeHash = bytesOf(std::string(32, '\x5c'));
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        const RSASigner signer(keygen, "rsa" + std::to_string(bits), bits);
        for (auto algorithm : {VorelRSAAlgorithm::rsaSHA2_512, VorelRSAAlgorithm::rsaSHA2_256, VorelRSAAlgorithm::sshRSA}) {
            const auto signature = signer.sign(algorithm, exchangeHash);
            EXPECT_EQ(readWire(wireOf(signature)), signature);
            EXPECT_TRUE(signer.publicKey().isValidDigestSignature(signature, exchangeHash)) << algorithmName(algorithm);
            Bytes changed = exchangeHash;
            changed[0] ^= 1;
            EXPECT_FALSE(signer.publicKey().isValidDigestSignature(signature, changed));
        }
        // The hash follows the name on the wire.
        const auto sha256 = signer.sign(VorelRSAAlgorithm::rsaSHA2_256, exchangeHash);
        // The signature value is genuine but was made over a SHA-256 digest. Under the
        // rsa-sha2-512 name the verifier computes SHA-512 and must find no match.
        const auto relabelled = WireSSHSignature::rsa(VorelRSAAlgorithm::rsaSHA2_512, Bytes(sha256.signatureBytes().begin(),
                                                                                           sha256.signatureBytes().end()));
        EXPECT_FALSE(signer.publicKey().isValidDigestSignature(relabelled, exchangeHash));
        // Wrong length or empty signatures are false, never an error.
        EXPECT_FALSE(signer.publicKey().isValidDigestSignature(WireSSHSignature::rsa(VorelRSAAlgorithm::rsaSHA2_512, {}),
                                                               exchangeHash));
    }
}

// Pairs each signer with each verifier. Of the 16 combinations only the four on the diagonal,
// where a key checks its own signature, may succeed.
TEST(WireSSHSignature, OnlyTheMatchingSignatureKindIsAccepted)
{
    const auto keys = ourKeys();
    const auto payload = bufferOf(bytesOf("payload"));
    for (std::size_t signer = 0; signer < keys.size(); ++signer) {
        const auto signature = keys[signer].signPayload(payload);
        for (std::size_t verifier = 0; verifier < keys.size(); ++verifier) {
            EXPECT_EQ(keys[verifier].publicKey().isValidSignature(signature, payload), signer == verifier)
                << signer << " checked by " << verifier;
        }
    }
    // No private half is needed for this key: an Ed25519 signature has to be turned down by an RSA
    // key whatever its numbers are.
    const WireSSHPublicKey rsa(VorelRSAPublicKey{Bytes(256, 0xC3), {0x01, 0x00, 0x01}});
    EXPECT_FALSE(rsa.isValidSignature(keys[0].signPayload(payload), payload));

    // An Ed25519 signature of 63 bytes reads, then simply fails.
    const auto good = keys[0].signPayload(payload);
    const Bytes short63(good.signatureBytes().begin(), good.signatureBytes().end() - 1);
    // Built by hand to show that the reader does not enforce the length of 64; the verifier
    // answers false for it.
    const auto shortSignature = readWire(concat({sshString("ssh-ed25519"), sshString(short63)}));
    EXPECT_FALSE(keys[0].publicKey().isValidSignature(shortSignature, payload));
}

// A signature read from the wire must be indistinguishable from the one made locally: equal, with
// the same hash, and still valid.
TEST(WireSSHSignature, WireFormRoundTripsAndReadEqualsMade)
{
    const auto payload = bufferOf(bytesOf("payload"));
    for (const auto& key : ourKeys()) {
        const auto made = key.signPayload(payload);
        const auto read = readWire(wireOf(made));
        EXPECT_EQ(read, made);
        EXPECT_EQ(std::hash<WireSSHSignature>{}(read), std::hash<WireSSHSignature>{}(made));
        EXPECT_TRUE(key.publicKey().isValidSignature(read, payload));
    }
    const auto a = WireSSHSignature::rsa(VorelRSAAlgorithm::rsaSHA2_256, {1, 2, 3});
    // Equal bytes are not enough for equality: first the RSA algorithm differs, then the kind of
    // signature.
    EXPECT_NE(a, WireSSHSignature::rsa(VorelRSAAlgorithm::rsaSHA2_512, {1, 2, 3}));
    EXPECT_NE(a, WireSSHSignature::ed25519(ByteView(Bytes{1, 2, 3})));
}

// In memory an ECDSA signature is r followed by s at fixed width, 32 bytes each for P-256. On the
// wire each becomes an mpint, which has no surplus leading zeros and gains one zero byte when its
// top bit is set, so that it does not read as negative.
TEST(WireSSHSignature, ECDSAIntegersAreMinimalMPInts)
{
    const struct {
        Bytes r;
        Bytes rOnWire;
    } cases[] = {
        {Bytes(32, 0x80), concat({{0x00}, Bytes(32, 0x80)})},             // top bit set: one zero in front
        {concat({{0x00, 0x00}, Bytes(30, 0x11)}), Bytes(30, 0x11)},        // leading zeros dropped
        {Bytes(32, 0x00), Bytes()},                                        // zero is an empty mpint
    };
    // The top bit of 0x22 is clear and there are no leading zeros, so s goes out unchanged in
    // every case.
    const Bytes s(32, 0x22);
    for (const auto& c : cases) {
        const auto signature = WireSSHSignature::ecdsa(ECCurve::p256, concat({c.r, s}));
        // The two integers are strings nested in one outer string. In the first case r takes 4 +
        // 33 bytes and s takes 4 + 32, so the inner blob is 73 bytes long.
        const Bytes blob = concat({sshString(c.rOnWire), sshString(s)});
        EXPECT_EQ(wireOf(signature), concat({sshString("ecdsa-sha2-nistp256"), sshString(blob)}));
        EXPECT_EQ(readWire(wireOf(signature)), signature);
    }
}

// The reader is more lenient than the writer: it takes integers with or without the sign byte, and
// pads short ones on the left to the curve's width.
TEST(WireSSHSignature, ECDSABlobsAreReadIntoTheFixedWidthForm)
{
    const Bytes s(48, 0x33);
    // The extra bytes sit inside the outer string, after s, so its length covers them and the
    // whole signature is still consumed.
    const auto blob = [](const Bytes& r, const Bytes& sBytes, const Bytes& extra = {}) {
        return concat({sshString("ecdsa-sha2-nistp384"), sshString(concat({sshString(r), sshString(sBytes), extra}))});
    };
    // The top bit of 0x91 is set, so the minimal form needs a zero in front. The reader must
    // accept it without that zero too, and treat it as positive.
    const Bytes r48(48, 0x91);
    const auto expected = WireSSHSignature::ecdsa(ECCurve::p384, concat({r48, s}));
    EXPECT_EQ(readWire(blob(concat({{0x00}, r48}), s)), expected);
    EXPECT_EQ(readWire(blob(r48, s)), expected);
    EXPECT_EQ(readWire(blob(r48, s, {0xDE, 0xAD})), expected); // bytes after s are ignored
    // 20 bytes of r are filled up with 28 zeros to reach the 48 that P-384 uses.
    EXPECT_EQ(readWire(blob(Bytes(20, 0x07), s)),
              WireSSHSignature::ecdsa(ECCurve::p384, concat({Bytes(28, 0x00), Bytes(20, 0x07), s})));

    // Wider than the curve after one leading zero: refused, nothing consumed, nothing copied.
    for (const Bytes& wide : {concat({{0x01}, r48}), concat({{0x00, 0x00}, r48}), Bytes(200, 0x7F)}) {
        // Each over-wide value is tried as r and as s, since s is reached only after r has been
        // read successfully.
        for (bool wideIsR : {true, false}) {
            auto buffer = bufferOf(wideIsR ? blob(wide, s) : blob(r48, wide));
            try {
                readSSHSignature(buffer);
                ADD_FAILURE() << "an over-wide integer must be refused";
            } catch (const WireSSHError& error) {
                EXPECT_EQ(error.type(), WireSSHError::ErrorType::invalidSSHMessage);
            }
            // The reader must be back at the start even though the names and lengths in front had
            // already been read when the error arose.
            EXPECT_EQ(buffer.readerIndex(), 0u);
        }
    }
}

// Separates two outcomes: an unknown name throws, because more data could not help, while a cut
// signature gives an empty result and leaves the buffer ready for more bytes.
TEST(WireSSHSignature, UnknownNamesFailAndCutBlobsAreIncomplete)
{
    // The last name differs from a known one only in case, so names are compared exactly.
    for (const std::string name : {"rsa-sha2-384", "ssh-ed448", "RSA-SHA2-256"}) {
        auto buffer = bufferOf(concat({sshString(name), sshString("x")}));
        try {
            readSSHSignature(buffer);
            ADD_FAILURE() << name;
        } catch (const WireSSHError& error) {
            EXPECT_EQ(error.description(), "WireSSHError.unknownSignature: " + name);
        }
    }
    const auto payload = bufferOf(bytesOf("payload"));
    std::vector<Bytes> wires;
    for (const auto& key : ourKeys()) wires.push_back(wireOf(key.signPayload(payload)));
    // ourKeys has no RSA key, so this one is made up. Its value need not verify, as only the
    // framing is tested.
    wires.push_back(wireOf(WireSSHSignature::rsa(VorelRSAAlgorithm::sshRSA, Bytes(128, 0x44))));
    for (const auto& wire : wires) {
        // Tries each proper prefix, from no bytes at all to one byte short, so a cut falls inside
        // every length, name and value.
        for (std::size_t length = 0; length < wire.size(); ++length) {
            auto buffer = bufferOf(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(length)));
            EXPECT_FALSE(readSSHSignature(buffer));
            EXPECT_EQ(buffer.readerIndex(), 0u);
        }
    }
}

TEST(WireSSHPrivateKey, EachKindNamesItsAlgorithmAndSignsDigests)
{
    // Checked at compile time: the test does not build if this type can be default constructed.
    static_assert(!std::is_default_constructible_v<SecureEnclaveP256Key>, "no hardware-held keys here");
    const struct {
        WireSSHPrivateKey::Kind kind;
        WireSSHPublicKey::Kind publicKind;
        std::string algorithm;
    } expected[] = {
        {WireSSHPrivateKey::Kind::ed25519, WireSSHPublicKey::Kind::ed25519, "ssh-ed25519"},
        {WireSSHPrivateKey::Kind::ecdsaP256, WireSSHPublicKey::Kind::ecdsaP256, "ecdsa-sha2-nistp256"},
        {WireSSHPrivateKey::Kind::ecdsaP384, WireSSHPublicKey::Kind::ecdsaP384, "ecdsa-sha2-nistp384"},
        {WireSSHPrivateKey::Kind::ecdsaP521, WireSSHPublicKey::Kind::ecdsaP521, "ecdsa-sha2-nistp521"},
    };
    // expected must stay in the order of ourKeys, as both are walked with one index.
    const auto keys = ourKeys();
    // All four keys sign the same 48 bytes, whatever digest size suits their own curve.
    const Bytes exchangeHash(48, 0xA5);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].kind(), expected[i].kind);
        EXPECT_EQ(keys[i].publicKey().kind(), expected[i].publicKind);
        EXPECT_EQ(keys[i].hostKeyAlgorithms(), std::vector<std::string>{expected[i].algorithm});
        const auto signature = keys[i].signDigest(exchangeHash);
        EXPECT_EQ(signature.algorithmName(), expected[i].algorithm);
        EXPECT_TRUE(keys[i].publicKey().isValidDigestSignature(signature, exchangeHash));
        EXPECT_FALSE(keys[i].publicKey().isValidDigestSignature(signature, Bytes(48, 0xA4)));
    }
    // The signature proper of Ed25519 is 64 bytes, without the name and lengths of the wire form.
    EXPECT_EQ(keys[0].signDigest(exchangeHash).signatureBytes().size(), 64u);
}

TEST(WireSSHPrivateKey, KeysFromTheirPartsMustMatch)
{
    const auto other = ECDSAPrivateKey::generate(ECCurve::p256);
    // Key files hold the scalar next to the point; a point of another key is refused.
    const Bytes scalar(32, 0x01);
    // The scalar is itself valid for P-256, and so is the point, but the point was derived from
    // another key's scalar. Only comparing the two halves can reveal this.
    EXPECT_THROW(ECDSAPrivateKey(ECCurve::p256, scalar, other.publicKey().x963Representation()), WireSSHCryptoError);
    // An Ed25519 seed is exactly 32 bytes, so 31 must be refused.
    EXPECT_THROW(Ed25519PrivateKey(Bytes(31, 0x01)), WireSSHCryptoError);

    // The same seed always gives the same key.
    const Bytes seed(32, 0x42);
    EXPECT_EQ(Ed25519PrivateKey(seed).publicKey(), Ed25519PrivateKey(seed).publicKey());
}
