#include "SSH/OpenSSHKeyReader.h"
#include "SSH/OpenSSHPrivateKeyFile.h"
#include "SSH/SSHKeyError.h"
#include "support/RunCommand.h"
#include "support/TextFiles.h"
#include "WireSSH/KeyExchange/WireSSHCryptoError.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/Wire/Base64.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <functional>

using namespace vorel;
using vorel::test::readTextFile;
using vorel::test::runCommand;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Algorithm = OpenSSHPrivateKeyMaterial::Algorithm;

struct GeneratedKey {
    std::string privateText;
    std::string publicLine; // the .pub file without its line feed
    std::string fingerprint; // as ssh-keygen -lf prints it
};

GeneratedKey generateKey(const std::vector<std::string>& typeArguments, const std::string& passphrase = "",
                         const std::vector<std::string>& extra = {})
{
    const std::string path = test::makeTempDir("key") + "/id";
    std::vector<std::string> command {"ssh-keygen", "-q"};
    command.insert(command.end(), typeArguments.begin(), typeArguments.end());
    command.insert(command.end(), extra.begin(), extra.end());
    command.insert(command.end(), {"-N", passphrase, "-C", "user@test host", "-f", path});
    if (runCommand(command).exitCode != 0) throw std::runtime_error("ssh-keygen failed");
    GeneratedKey key;
    key.privateText = readTextFile(path);
    key.publicLine = readTextFile(path + ".pub");
    while (!key.publicLine.empty() && key.publicLine.back() == '\n') key.publicLine.pop_back();
    auto listing = runCommand({"ssh-keygen", "-lf", path + ".pub"});
    if (listing.exitCode != 0) throw std::runtime_error("ssh-keygen -lf failed");
    // "256 SHA256:... comment (ED25519)"
    const auto start = listing.output.find(' ') + 1;
    key.fingerprint = listing.output.substr(start, listing.output.find(' ', start) - start);
    return key;
}

std::string errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const SSHKeyError& error) {
        return error.localizedDescription();
    }
    return "no error";
}

// The base64 lines of a key file, each with its line feed, without the markers.
std::string base64Lines(const std::string& text)
{
    std::string body;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] != '-') body += line + "\n";
    }
    return body;
}

const std::string invalidFormatText = "Couldn't read the private key file (invalid OpenSSH format).";

// The public half computed from the private bytes, in the form the blob holds it.
Bytes derivePublicKey(const OpenSSHPrivateKeyMaterial& key)
{
    auto priv = key.privateBytes();
    if (key.algorithm() == Algorithm::ed25519) {
        EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, priv.data(), priv.size());
        Bytes out(32);
        std::size_t length = out.size();
        EVP_PKEY_get_raw_public_key(pkey, out.data(), &length);
        EVP_PKEY_free(pkey);
        return out;
    }
    const int nid = key.algorithm() == Algorithm::ecdsaP256 ? NID_X9_62_prime256v1
        : key.algorithm() == Algorithm::ecdsaP384             ? NID_secp384r1
                                                              : NID_secp521r1;
    EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
    BIGNUM* scalar = BN_bin2bn(priv.data(), static_cast<int>(priv.size()), nullptr);
    EC_POINT* point = EC_POINT_new(group);
    EC_POINT_mul(group, point, scalar, nullptr, nullptr, nullptr);
    Bytes out(1 + 2 * 66);
    out.resize(EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr));
    EC_POINT_free(point);
    BN_free(scalar);
    EC_GROUP_free(group);
    return out;
}

// The last string of a public-key blob: the Ed25519 key or the ECDSA point.
Bytes lastBlobField(const Bytes& blob)
{
    OpenSSHKeyReader reader(blob);
    std::span<const std::uint8_t> last;
    while (reader.remaining() > 0) last = reader.readString();
    return Bytes(last.begin(), last.end());
}

// Builds key-file bodies field by field for the cases ssh-keygen never writes.
class KeyFileBuilder {
public:
    KeyFileBuilder& raw(std::string_view text)
    {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    KeyFileBuilder& u32(std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        return *this;
    }
    KeyFileBuilder& string(const Bytes& body)
    {
        u32(static_cast<std::uint32_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        return *this;
    }
    KeyFileBuilder& string(std::string_view text) { return string(Bytes(text.begin(), text.end())); }
    const Bytes& bytes() const { return bytes_; }

    std::string armored() const
    {
        const std::string body = wiressh::base64Encode(bytes_);
        std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        for (std::size_t i = 0; i < body.size(); i += 70) text += body.substr(i, 70) + "\n";
        return text + "-----END OPENSSH PRIVATE KEY-----\n";
    }

private:
    Bytes bytes_;
};

struct SyntheticKey {
    std::string cipher = "none";
    std::uint32_t keyCount = 1;
    int publicKeys = 1;
    std::uint32_t check1 = 0x11223344;
    std::uint32_t check2 = 0x11223344;
    std::string keyType = "ssh-ed25519";
    std::size_t privateLength = 64;
    Bytes scalar;
};

std::string synthesize(const SyntheticKey& key)
{
    const Bytes publicBlob = KeyFileBuilder().string(key.keyType).string(Bytes(32, 7)).bytes();
    KeyFileBuilder section;
    section.u32(key.check1).u32(key.check2).string(key.keyType);
    if (key.keyType == "ssh-ed25519") {
        section.string(Bytes(32, 7)).string(Bytes(key.privateLength, 9));
    } else {
        section.string("nistp256").string(Bytes(65, 4)).string(key.scalar);
    }
    section.string("comment").raw("\x01\x02\x03");
    KeyFileBuilder file;
    file.raw(std::string_view("openssh-key-v1\0", 15)).string(key.cipher).string("none").string("").u32(key.keyCount);
    for (int i = 0; i < key.publicKeys; ++i) file.string(publicBlob);
    file.string(section.bytes());
    return file.armored();
}

} // namespace

TEST(OpenSSHPrivateKeyFile, readsKeysMadeBySSHKeygenWithTheirPublicLineAndFingerprint)
{
    struct Case {
        std::vector<std::string> type;
        Algorithm algorithm;
        std::size_t width;
    };
    const std::vector<Case> cases {
        {{"-t", "ed25519"}, Algorithm::ed25519, 32},
        {{"-t", "ecdsa", "-b", "256"}, Algorithm::ecdsaP256, 32},
        {{"-t", "ecdsa", "-b", "384"}, Algorithm::ecdsaP384, 48},
        {{"-t", "ecdsa", "-b", "521"}, Algorithm::ecdsaP521, 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type[1] + (c.type.size() > 2 ? c.type[3] : ""));
        const GeneratedKey generated = generateKey(c.type);
        const OpenSSHPrivateKeyMaterial key = readOpenSSHPrivateKeyMaterial(generated.privateText);
        EXPECT_EQ(key.algorithm(), c.algorithm);
        ASSERT_EQ(key.privateBytes().size(), c.width);
        EXPECT_EQ(derivePublicKey(key), lastBlobField(openSSHPublicKeyBlob(generated.privateText)));
        const auto signingKey = parseOpenSSHPrivateKey(generated.privateText);
        EXPECT_EQ(signingKey.publicKey().openSSHPublicKeyText() + " user@test host", generated.publicLine);

        EXPECT_EQ(openSSHPublicKeyLine(generated.privateText, "  user@test host\t"), generated.publicLine);
        const auto fingerprint = openSSHFingerprint(generated.publicLine);
        ASSERT_TRUE(fingerprint);
        EXPECT_EQ(*fingerprint, generated.fingerprint);
        EXPECT_EQ(fingerprint->size(), 7u + 43u);
    }
}

TEST(OpenSSHPrivateKeyFile, refusesRSAAndPassphraseProtectedFilesButStillGivesTheirPublicLine)
{
    struct Case {
        std::vector<std::string> type;
        std::string passphrase;
        std::string error;
    };
    const std::vector<Case> cases {
        {{"-t", "rsa", "-b", "2048"}, "",
         "Unsupported key type: ssh-rsa. ed25519 and ecdsa keys are supported (RSA is not)."},
        {{"-t", "ed25519"}, "correct horse",
         "Passphrase-protected (encrypted) keys aren't supported in this version. Please use a passphrase-free key."},
        {{"-t", "ecdsa"}, "correct horse",
         "Passphrase-protected (encrypted) keys aren't supported in this version. Please use a passphrase-free key."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const GeneratedKey generated = generateKey(c.type, c.passphrase);
        EXPECT_EQ(errorText([&] { readOpenSSHPrivateKeyMaterial(generated.privateText); }), c.error);
        const std::string line = openSSHPublicKeyLine(generated.privateText, "");
        EXPECT_EQ(line + " user@test host", generated.publicLine);
        EXPECT_EQ(openSSHFingerprint(line), generated.fingerprint);
    }
    try {
        readOpenSSHPrivateKeyMaterial(generateKey({"-t", "rsa", "-b", "2048"}).privateText);
        FAIL();
    } catch (const SSHKeyError& error) {
        EXPECT_EQ(error.kind(), SSHKeyError::Kind::unsupportedKeyType);
        EXPECT_EQ(error.keyType(), "ssh-rsa");
    }
}

TEST(OpenSSHPrivateKeyFile, armourAcceptsAnyMarkersAndPaddingWhitespaceButNothingElse)
{
    const std::string text = generateKey({"-t", "ed25519"}).privateText;
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
        return s;
    };
    const std::string body = base64Lines(text);
    const std::string firstBase64Line = body.substr(0, body.find('\n'));

    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases {
        {"no markers", body, true},
        {"other labels, indented lines, blank lines",
         "-----BEGIN SOMETHING-----\n\n" + replaceAll(body, "\n", " \t\n\t") + "\n-----END-----\n", true},
        {"CR LF line ends", replaceAll(text, "\n", "\r\n"), false},
        {"space inside a base64 line",
         replaceAll(text, firstBase64Line, firstBase64Line.substr(0, 10) + " " + firstBase64Line.substr(10)), false},
        {"a character outside the alphabet", replaceAll(text, firstBase64Line, "*" + firstBase64Line.substr(1)), false},
        {"empty text", "", false},
        {"a PEM file of another format", generateKey({"-t", "rsa", "-b", "2048"}, "", {"-m", "PEM"}).privateText, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted)
            EXPECT_NO_THROW(readOpenSSHPrivateKeyMaterial(c.text));
        else
            EXPECT_EQ(errorText([&] { readOpenSSHPrivateKeyMaterial(c.text); }), invalidFormatText);
    }
}

TEST(OpenSSHPrivateKeyFile, malformedBodiesGiveTheErrorOfTheFirstFailingCheck)
{
    const std::string encrypted = "Passphrase-protected (encrypted) keys aren't supported in this version. Please use a passphrase-free key.";
    Bytes p256Scalar(32, 0x42);
    auto withLeadingZero = Bytes {0};
    withLeadingZero.insert(withLeadingZero.end(), p256Scalar.begin(), p256Scalar.end());

    struct Case {
        std::string name;
        SyntheticKey key;
        std::string error; // empty: accepted
    };
    const std::vector<Case> cases {
        {"well formed", {}, ""},
        {"check-ints differ", {.check2 = 0x11223345}, invalidFormatText},
        {"zero keys", {.keyCount = 0}, invalidFormatText},
        {"two keys", {.keyCount = 2, .publicKeys = 2}, invalidFormatText},
        {"encrypted wins over zero keys", {.cipher = "aes256-ctr", .keyCount = 0}, encrypted},
        {"Ed25519 private key of 63 bytes", {.privateLength = 63}, invalidFormatText},
        {"Ed25519 private key of 65 bytes", {.privateLength = 65}, invalidFormatText},
        {"DSA", {.keyType = "ssh-dss"},
         "Unsupported key type: ssh-dss. ed25519 and ecdsa keys are supported (RSA is not)."},
        {"type compared exactly", {.keyType = "SSH-ED25519"},
         "Unsupported key type: SSH-ED25519. ed25519 and ecdsa keys are supported (RSA is not)."},
        {"P-256 scalar with its sign byte", {.keyType = "ecdsa-sha2-nistp256", .scalar = withLeadingZero}, ""},
        {"P-256 scalar of 31 bytes", {.keyType = "ecdsa-sha2-nistp256", .scalar = Bytes(31, 0x42)}, ""},
        {"P-256 scalar of 33 significant bytes", {.keyType = "ecdsa-sha2-nistp256", .scalar = Bytes(33, 0x42)},
         invalidFormatText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = synthesize(c.key);
        if (c.error.empty())
            EXPECT_NO_THROW(readOpenSSHPrivateKeyMaterial(text));
        else
            EXPECT_EQ(errorText([&] { readOpenSSHPrivateKeyMaterial(text); }), c.error);
    }
    // Key bytes the crypto library refuses reach the caller as its own error.
    EXPECT_THROW(parseOpenSSHPrivateKey(synthesize({.keyType = "ecdsa-sha2-nistp256", .scalar = Bytes(32, 0x42)})),
                 wiressh::WireSSHCryptoError);

    // A truncated body is a format error wherever it is cut.
    std::string lines = base64Lines(synthesize({}));
    std::erase(lines, '\n');
    const Bytes whole = *wiressh::base64Decode(lines);
    for (std::size_t cut = 0; cut < whole.size(); cut += 5) {
        const std::string text = wiressh::base64Encode(std::span(whole).first(cut));
        EXPECT_EQ(errorText([&] { readOpenSSHPrivateKeyMaterial(text); }), invalidFormatText) << "cut at " << cut;
    }
}

TEST(OpenSSHPrivateKeyFile, publicKeyLineRules)
{
    const std::string text = generateKey({"-t", "ed25519"}).privateText;
    const std::string bare = openSSHPublicKeyLine(text, " \t ");
    ASSERT_TRUE(bare.starts_with("ssh-ed25519 "));
    EXPECT_EQ(bare.find(' ', 12), std::string::npos) << "no trailing space for a blank comment";
    EXPECT_EQ(openSSHPublicKeyLine(text, " me@host "), bare + " me@host");

    // A blob whose type is not an SSH public-key type has no line.
    SyntheticKey odd;
    odd.keyType = "x509v3-sign-rsa";
    EXPECT_EQ(errorText([&] { openSSHPublicKeyLine(synthesize(odd), ""); }), invalidFormatText);
}

TEST(OpenSSHPrivateKeyFile, fingerprintOfLines)
{
    const std::string blob = wiressh::base64Encode(Bytes {0, 0, 0, 1, 'x'});
    struct Case {
        std::string line;
        std::optional<std::string> fingerprint;
    };
    const std::string expected = sha256Fingerprint(Bytes {0, 0, 0, 1, 'x'});
    const std::vector<Case> cases {
        {"ssh-ed25519 " + blob, expected},
        {"  ssh-ed25519    " + blob + "   comment with spaces", expected},
        {"ssh-ed25519", std::nullopt},
        {"ssh-ed25519 " + blob.substr(0, blob.size() - 1), std::nullopt},
        {"ssh-ed25519 not*base64", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(openSSHFingerprint(c.line), c.fingerprint) << c.line;
    EXPECT_EQ(expected.size(), 50u);
    EXPECT_NE(expected.back(), '=');
}

TEST(OpenSSHPrivateKeyFile, fixedWidthScalar)
{
    struct Case {
        Bytes scalar;
        std::size_t width;
        std::optional<Bytes> result;
    };
    const std::vector<Case> cases {
        {{1, 2, 3}, 3, Bytes {1, 2, 3}},
        {{0, 0x80, 2}, 2, Bytes {0x80, 2}},
        {{0, 0, 0, 5}, 2, Bytes {0, 5}},
        {{5}, 3, Bytes {0, 0, 5}},
        {{}, 2, Bytes {0, 0}},
        {{1, 0, 0}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.result)
            EXPECT_EQ(fixedWidthScalar(c.scalar, c.width), *c.result);
        else
            EXPECT_THROW(fixedWidthScalar(c.scalar, c.width), SSHKeyError);
    }
}
