/*
 * Checks that SSH public keys are read, written, compared and hashed correctly, both as binary
 * blobs and as OpenSSH text lines. Genuine keys come from ssh-keygen, while malformed blobs are
 * assembled by hand with the helpers at the top. The binary tests watch the buffer's reader index:
 * a cut key gives an empty result and a malformed one throws, and in both cases the index must
 * stay at 0. Tests share no state, since each one makes its own keys.
 */
#include "WireSSH/KeyExchange/WireSSHCertifiedPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHCryptoError.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/Wire/Base64.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include "BytesHelpers.h"
#include "SSHKeygen.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

using namespace wiressh;
using namespace wiressh::test;
using Kind = WireSSHPublicKey::Kind;

namespace {

// "type base64" of a .pub line, without its comment and line end.
std::string typeAndBase64(const std::string& line)
{
    const auto first = line.find(' ');
    // The search also stops at a line end, for lines without a comment. If neither is found,
    // substr takes the whole line.
    const auto second = line.find_first_of(" \n", first + 1);
    return line.substr(0, second);
}

// Runs `read` and expects a WireSSHError of `type` with `diagnostics`.
void expectWireError(const std::function<void()>& read, WireSSHError::ErrorType type,
                     std::optional<std::string> diagnostics)
{
    // An exception of another type is not caught here and fails the test by leaving it. Passing
    // std::nullopt demands that the error carries no diagnostics at all.
    try {
        read();
        ADD_FAILURE() << "expected " << WireSSHError::typeName(type);
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.type(), type) << error.description();
        EXPECT_EQ(error.diagnostics(), diagnostics);
    }
}

Bytes rsaBlob(const Bytes& exponent, const Bytes& modulus)
{
    // The exponent goes before the modulus. Both are passed on as given, so callers can supply
    // needless leading zeros.
    return concat({sshString("ssh-rsa"), sshString(exponent), sshString(modulus)});
}

Bytes modulusOf(std::size_t significantBytes, std::size_t leadingZeros = 0)
{
    // The first significant byte, 0xC1, has its top bit set, so the number is exactly 8 *
    // significantBytes bits long, and the last byte is made odd. modulusOf(128, 1) gives 129
    // bytes: 00 C1 5A ... 5A 5B. significantBytes must be at least 1.
    Bytes modulus(leadingZeros, 0x00);
    modulus.push_back(0xC1);
    modulus.resize(leadingZeros + significantBytes, 0x5A);
    modulus.back() |= 1;
    return modulus;
}

} // namespace

TEST(WireSSHPublicKey, KeysFromSSHKeygenParseAndPrintBack)
{
    SSHKeygen keygen;
    const struct {
        std::string type;
        int bits;
        Kind kind;
    } cases[] = {
        {"ed25519", 0, Kind::ed25519},   {"ecdsa", 256, Kind::ecdsaP256}, {"ecdsa", 384, Kind::ecdsaP384},
        {"ecdsa", 521, Kind::ecdsaP521}, {"rsa", 1024, Kind::rsa},        {"rsa", 3072, Kind::rsa},
    };
    std::unordered_set<WireSSHPublicKey> seen;
    for (const auto& c : cases) {
        // Type and size together keep the file names apart: the three ecdsa keys share a folder,
        // and ssh-keygen would ask before overwriting one.
        const std::string name = c.type + std::to_string(c.bits);
        SCOPED_TRACE(name);
        const std::string line = keygen.generate(name, c.type, c.bits);
        const auto key = WireSSHPublicKey::initOpenSSHPublicKey(line); // with comment and line end
        EXPECT_EQ(key.kind(), c.kind);
        EXPECT_EQ(key.openSSHPublicKeyText(), typeAndBase64(line));

        ByteBuffer written;
        EXPECT_EQ(writeSSHHostKey(written, key), SSHKeygen::blobOf(line).size());
        EXPECT_EQ(readable(written), SSHKeygen::blobOf(line));

        // The extra byte shows that the reader stops at the end of the key, as it must when more
        // fields follow in a message.
        auto wire = bufferOf(concat({SSHKeygen::blobOf(line), {0xEE}})); // bytes after the key are left alone
        const auto read = readSSHHostKey(wire);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, key);
        EXPECT_EQ(std::hash<WireSSHPublicKey>{}(*read), std::hash<WireSSHPublicKey>{}(key));
        EXPECT_EQ(readable(wire), Bytes{0xEE});
        seen.insert(key);
    }
    // Six different keys must stay six entries, which checks equality and hash together.
    EXPECT_EQ(seen.size(), std::size(cases));
}

TEST(WireSSHPublicKey, KeyCutAnywhereIsIncompleteAndConsumesNothing)
{
    SSHKeygen keygen;
    // certify() below needs both of these key files in the folder, so they are made first.
    keygen.generate("ca", "ed25519");
    keygen.generate("user", "ecdsa", 384);
    std::vector<Bytes> blobs = {SSHKeygen::blobOf(keygen.generate("ed", "ed25519")), SSHKeygen::blobOf(keygen.generate("p521", "ecdsa", 521)),
                                SSHKeygen::blobOf(keygen.generate("rsa", "rsa", 2048)),
                                SSHKeygen::blobOf(keygen.certify("ca", "user", {"-I", "cut", "-n", "alice"}))};
    for (const auto& blob : blobs) {
        // The length runs from 0 to one byte short of the whole blob. Each cut must give an empty
        // result and not an exception, so a caller can wait for more bytes and read again from the
        // same place.
        for (std::size_t length = 0; length < blob.size(); ++length) {
            auto buffer = bufferOf(Bytes(blob.begin(), blob.begin() + static_cast<std::ptrdiff_t>(length)));
            EXPECT_FALSE(readSSHHostKey(buffer)) << "cut at " << length;
            EXPECT_EQ(buffer.readerIndex(), 0u);
        }
    }
}

TEST(WireSSHPublicKey, MalformedBlobsFailAndConsumeNothing)
{
    const Bytes p256Point = ECDSAPrivateKey::generate(ECCurve::p256).publicKey().x963Representation();
    Bytes offCurve = p256Point;
    // One flipped bit keeps the length right but takes the point off the curve, so only the curve
    // check can refuse it.
    offCurve.back() ^= 0x01;

    // Unknown names are refused before key data is asked for: "SSH-ED25519" stands alone in its
    // blob and still gives unknownPublicKey, not an incomplete result. The invalid byte 0xFF shows
    // up in the diagnostics as U+FFFD, which is EF BF BD in UTF-8. RSA size is counted without
    // leading zeros, so 127 bytes behind two zeros are still too short, and 2049 bytes make 16392
    // bits, just above the limit.
    const struct {
        const char* what;
        Bytes blob;
        WireSSHError::ErrorType type;
        std::optional<std::string> diagnostics;
    } wireErrors[] = {
        {"curve identifier of another curve",
         concat({sshString("ecdsa-sha2-nistp256"), sshString("nistp384"), sshString(p256Point)}),
         WireSSHError::ErrorType::invalidDomainParametersForKey, "nistp384"},
        {"identifier decoded with repair",
         concat({sshString("ecdsa-sha2-nistp256"), sshString(Bytes{'n', 0xFF}), sshString(p256Point)}),
         WireSSHError::ErrorType::invalidDomainParametersForKey, "n\xEF\xBF\xBD"},
        {"RSA certificate", concat({sshString("ssh-rsa-cert-v01@openssh.com"), sshString("x")}),
         WireSSHError::ErrorType::unknownPublicKey, "ssh-rsa-cert-v01@openssh.com"},
        {"signature name is not a key name", concat({sshString("rsa-sha2-256"), sshString("x")}),
         WireSSHError::ErrorType::unknownPublicKey, "rsa-sha2-256"},
        {"names are case-sensitive", sshString("SSH-ED25519"), WireSSHError::ErrorType::unknownPublicKey,
         "SSH-ED25519"},
        {"RSA modulus of 127 bytes", rsaBlob({0x01, 0x00, 0x01}, modulusOf(127)), WireSSHError::ErrorType::invalidKeySize,
         std::nullopt},
        {"RSA modulus of 127 bytes behind zeros", rsaBlob({0x03}, modulusOf(127, 2)),
         WireSSHError::ErrorType::invalidKeySize, std::nullopt},
        {"RSA modulus above 16384 bits", rsaBlob({0x01, 0x00, 0x01}, modulusOf(2049)),
         WireSSHError::ErrorType::invalidKeySize, std::nullopt},
    };
    for (const auto& c : wireErrors) {
        SCOPED_TRACE(c.what);
        auto buffer = bufferOf(c.blob);
        expectWireError([&] { readSSHHostKey(buffer); }, c.type, c.diagnostics);
        EXPECT_EQ(buffer.readerIndex(), 0u);
    }

    // Key bytes the curve refuses fail with the crypto library's error.
    const Bytes refused[] = {
        concat({sshString("ssh-ed25519"), sshString(Bytes(31, 0x11))}),
        concat({sshString("ecdsa-sha2-nistp256"), sshString("nistp256"), sshString(offCurve)}),
        concat({sshString("ecdsa-sha2-nistp384"), sshString("nistp384"), sshString(p256Point)}),
    };
    // These blobs have a known name and a matching curve identifier, so they get as far as the key
    // bytes: 31 instead of 32 for Ed25519, a point off the curve, and a P-256 point offered as
    // P-384.
    for (const auto& blob : refused) {
        auto buffer = bufferOf(blob);
        EXPECT_THROW(readSSHHostKey(buffer), WireSSHCryptoError);
        EXPECT_EQ(buffer.readerIndex(), 0u);
    }
}

TEST(WireSSHPublicKey, RSANumbersAreStoredWithoutLeadingZeros)
{
    // A 1024-bit modulus with its top bit set arrives as 129 bytes behind a zero byte.
    const Bytes modulus = modulusOf(128, 1);
    // The exponent is 65537 with one zero byte too many.
    auto buffer = bufferOf(rsaBlob({0x00, 0x01, 0x00, 0x01}, modulus));
    const auto key = readSSHHostKey(buffer);
    ASSERT_TRUE(key);
    const auto& rsa = std::get<VorelRSAPublicKey>(key->backingKey());
    EXPECT_EQ(rsa.exponent, (Bytes{0x01, 0x00, 0x01}));
    EXPECT_EQ(rsa.modulus, Bytes(modulus.begin() + 1, modulus.end()));

    // Written back minimal: the exponent loses its zero, the modulus keeps one for its top bit.
    ByteBuffer written;
    writeSSHHostKey(written, *key);
    // SSH integers are signed, so a first byte of 0xC1 needs a zero before it to stay positive,
    // while 0x01 does not.
    EXPECT_EQ(readable(written), rsaBlob({0x01, 0x00, 0x01}, modulus));

    // The largest modulus accepted.
    auto largest = bufferOf(rsaBlob({0x03}, modulusOf(2048)));
    EXPECT_TRUE(readSSHHostKey(largest));

    // The modulus is the same and only the exponent differs, so equality has to compare both.
    const WireSSHPublicKey other(VorelRSAPublicKey{rsa.modulus, {0x03}});
    EXPECT_NE(*key, other);
}

TEST(WireSSHPublicKey, OpenSSHLinesAreCheckedSectionBySection)
{
    SSHKeygen keygen;
    const std::string edLine = typeAndBase64(keygen.generate("ed", "ed25519"));
    const std::string edBase64 = edLine.substr(edLine.find(' ') + 1);

    // Lines that parse, with what they print back.
    for (const std::string& line : {"ssh-ed25519  " + edBase64 + " a comment with spaces",
                                    "  ssh-ed25519 " + edBase64, "ssh-ed25519 " + edBase64 + " comment\n"}) {
        // Repeated and leading spaces are skipped, and the comment does not come back in the
        // printed text. The line end is harmless here because it belongs to the comment.
        EXPECT_EQ(WireSSHPublicKey::initOpenSSHPublicKey(line).openSSHPublicKeyText(), edLine) << line;
    }

    // An Ed25519 blob is 4 + 11 + 4 + 32 = 51 bytes, or 68 Base64 characters. The first 40 decode
    // cleanly to 30 bytes, which hold only 11 of the 32 key bytes, so the failure is incomplete
    // data. Dropping just the last character leaves 67, which is no multiple of 4, so decoding
    // itself fails.
    const auto cut = edBase64.substr(0, 40);
    const struct {
        std::string line;
        std::string diagnostics;
    } cases[] = {
        {"ssh-ed25519\t" + edBase64, "invalid number of sections"},
        {"ssh-ed25519", "invalid number of sections"},
        {"", "invalid number of sections"},
        {"ssh-ed25519 " + edBase64.substr(0, 20) + "\n" + edBase64.substr(20), "could not base64-decode string"},
        {"ssh-ed25519 " + edBase64 + "\n", "could not base64-decode string"},
        {"ssh-ed25519 " + edBase64.substr(0, edBase64.size() - 1), "could not base64-decode string"},
        {"ssh-ed25519 " + cut, "incomplete key data"},
        {"ssh-rsa " + edBase64, "inconsistent key type within openssh key format"},
        {"ssh-ed25519-cert-v01@openssh.com " + edBase64, "inconsistent key type within openssh key format"},
    };
    // Only spaces separate sections: a tab leaves a single section, and a line end straight after
    // the Base64 counts as part of it. The type in the text must also match the one inside the
    // blob.
    for (const auto& c : cases) {
        expectWireError([&] { WireSSHPublicKey::initOpenSSHPublicKey(c.line); },
                        WireSSHError::ErrorType::invalidOpenSSHPublicKey, c.diagnostics);
    }
    // Errors of the key reader pass through unchanged.
    const auto unknown = base64Encode(concat({sshString("ssh-dss"), sshString("x")}));
    expectWireError([&] { WireSSHPublicKey::initOpenSSHPublicKey("ssh-dss " + unknown); },
                    WireSSHError::ErrorType::unknownPublicKey, "ssh-dss");
}

TEST(WireSSHPublicKey, KeysOfDifferentKindsAreNeverEqual)
{
    const Bytes same(32, 0x42);
    const WireSSHPublicKey ed(Ed25519PublicKey{same});
    // Built from its fields, this key skips the reader's size check, which would refuse a 32-byte
    // modulus. Sharing its bytes with the Ed25519 key leaves the kind to tell them apart.
    const WireSSHPublicKey rsa(VorelRSAPublicKey{same, {0x03}});
    EXPECT_NE(ed, rsa);
    EXPECT_EQ(ed, WireSSHPublicKey(Ed25519PublicKey{same}));
    EXPECT_EQ(std::hash<WireSSHPublicKey>{}(ed), std::hash<WireSSHPublicKey>{}(WireSSHPublicKey(Ed25519PublicKey{same})));

    const auto p256 = ECDSAPrivateKey::generate(ECCurve::p256).publicKey();
    EXPECT_NE(WireSSHPublicKey(p256), ed);
    EXPECT_EQ(WireSSHPublicKey(p256).keyPrefix(), "ecdsa-sha2-nistp256");
}
