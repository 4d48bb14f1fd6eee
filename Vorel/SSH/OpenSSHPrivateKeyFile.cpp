/*
 * Turns the text of an OpenSSH private-key file into signing material, a library key or a
 * public-key line, and computes fingerprints of public blobs. The text is stripped to its base64
 * and decoded, then readHeader walks the fields up to the first public key. The private path goes
 * on into a nested section; the public path stops there, which is why it also works on encrypted
 * files. Each read starts where the last one ended, so the order of reads is the file format. The
 * spans they return point into a WipedBytes buffer and must not outlive it.
 */
#include "SSH/OpenSSHPrivateKeyFile.h"

#include "SSH/OpenSSHKeyReader.h"
#include "SSH/SSHKeyError.h"
#include "SSH/Utf8Text.h"
#include "WireSSH/KeyExchange/ECDSAPrivateKey.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "WireSSH/Wire/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace vorel {

namespace {

// The closing zero byte belongs to the magic: sizeof gives 15, and the first field starts right
// after it.
constexpr std::uint8_t magic[] = {'o', 'p', 'e', 'n', 's', 's', 'h', '-', 'k', 'e', 'y', '-', 'v', '1', 0};

bool equals(std::span<const std::uint8_t> bytes, std::string_view text)
{
    // The sizes are compared first because std::equal would otherwise read past the end of a
    // shorter text.
    return bytes.size() == text.size() && std::equal(bytes.begin(), bytes.end(), text.begin(),
                                                     [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && isSpaceOrTab(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back())) text.remove_suffix(1);
    return text;
}

// Holds decoded key-file bytes and wipes them when done: the body carries the
// private key in the clear.
class WipedBytes {
public:
    explicit WipedBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Copying is off so that there is a single buffer to wipe, and the views handed out keep
    // pointing at it.
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes()
    {
        // A plain memset of memory about to be freed may be optimized away; OPENSSL_cleanse is
        // not.
        if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
    std::span<const std::uint8_t> view() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The fields every reader shares: magic, the three cipher strings, the key
// count and the first public key.
struct FileHeader {
    // Both fields are views into the decoded file, valid only while its buffer lives.
    std::span<const std::uint8_t> cipherName;
    std::span<const std::uint8_t> publicKey;
};

FileHeader readHeader(OpenSSHKeyReader& reader, bool checkCipher)
{
    auto head = reader.readBytes(sizeof magic);
    if (!head || !std::equal(head->begin(), head->end(), std::begin(magic))) throw SSHKeyError::invalidFormat();
    FileHeader header;
    header.cipherName = reader.readString();
    reader.readString(); // KDF name
    reader.readString(); // KDF options
    // Tested before the key count, so an encrypted file with a bad count is still reported as
    // encrypted. The public path skips the test, since the public key is stored unencrypted.
    if (checkCipher && !equals(header.cipherName, "none")) throw SSHKeyError::encryptedKeyUnsupported();
    // With no keys there would be no public key string to read next.
    if (reader.readUInt32() == 0) throw SSHKeyError::invalidFormat();
    header.publicKey = reader.readString();
    return header;
}

} // namespace

OpenSSHPrivateKeyMaterial::OpenSSHPrivateKeyMaterial(Algorithm algorithm, std::vector<std::uint8_t> privateBytes,
                                                     std::vector<std::uint8_t> publicPoint)
    : algorithm_(algorithm), privateBytes_(std::move(privateBytes)), publicPoint_(std::move(publicPoint))
{
}

OpenSSHPrivateKeyMaterial::~OpenSSHPrivateKeyMaterial()
{
    // The vector is empty after a move, hence the test. The public point is not secret and is left
    // alone.
    if (!privateBytes_.empty()) OPENSSL_cleanse(privateBytes_.data(), privateBytes_.size());
}

std::vector<std::uint8_t> decodeOpenSSHArmor(std::string_view text)
{
    std::string body;
    std::size_t start = 0;
    // For "a\nb" the starts are 0 and 2, then 4 ends the loop. A text ending in a line feed gives
    // one last empty line, which is dropped. Inside the loop start never exceeds the size, so
    // substr cannot throw.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimSpacesAndTabs(text.substr(start, end - start));
        if (!line.empty() && !line.starts_with("-----")) body += line;
        start = end + 1;
    }
    auto decoded = wiressh::base64Decode(body);
    // The joined base64 is as secret as the key it encodes, so it is wiped before the check below
    // can throw.
    if (!body.empty()) OPENSSL_cleanse(body.data(), body.size());
    if (!decoded) throw SSHKeyError::invalidFormat();
    return std::move(*decoded);
}

OpenSSHPrivateKeyMaterial readOpenSSHPrivateKeyMaterial(std::string_view text)
{
    const WipedBytes decoded(decodeOpenSSHArmor(text));
    OpenSSHKeyReader reader(decoded.view());
    readHeader(reader, true);
    // The private section is one length-prefixed string; a reader of its own keeps the reads below
    // from running past its end.
    OpenSSHKeyReader section(reader.readString());

    const std::uint32_t check1 = section.readUInt32();
    const std::uint32_t check2 = section.readUInt32();
    // The format stores the same number twice, so a mismatch means that the section is damaged or
    // still encrypted.
    if (check1 != check2) throw SSHKeyError::invalidFormat();

    const std::string keyType = decodeUtf8Lossy(section.readString());
    if (keyType == "ssh-ed25519") {
        section.readString(); // public key
        auto privateKey = section.readString();
        // The field holds the 32-byte seed followed by the 32-byte public key, and only the seed
        // is kept. The size must be checked before the first 32 bytes are taken.
        if (privateKey.size() != 64) throw SSHKeyError::invalidFormat();
        return OpenSSHPrivateKeyMaterial(OpenSSHPrivateKeyMaterial::Algorithm::ed25519,
                                         std::vector<std::uint8_t>(privateKey.begin(), privateKey.begin() + 32));
    }
    if (keyType == "ecdsa-sha2-nistp256" || keyType == "ecdsa-sha2-nistp384" || keyType == "ecdsa-sha2-nistp521") {
        section.readString(); // curve name, not compared with the key type
        auto point = section.readString();
        auto scalar = section.readString();
        std::vector<std::uint8_t> publicPoint(point.begin(), point.end());
        using Algorithm = OpenSSHPrivateKeyMaterial::Algorithm;
        // The key type is one of three names here, so its ending is enough to choose. The widths
        // are the curve sizes in whole bytes: 256 bits give 32, 384 give 48, and 521 round up to
        // 66.
        if (keyType.ends_with("256"))
            return OpenSSHPrivateKeyMaterial(Algorithm::ecdsaP256, fixedWidthScalar(scalar, 32), std::move(publicPoint));
        if (keyType.ends_with("384"))
            return OpenSSHPrivateKeyMaterial(Algorithm::ecdsaP384, fixedWidthScalar(scalar, 48), std::move(publicPoint));
        return OpenSSHPrivateKeyMaterial(Algorithm::ecdsaP521, fixedWidthScalar(scalar, 66), std::move(publicPoint));
    }
    throw SSHKeyError::unsupportedKeyType(keyType);
}

wiressh::WireSSHPrivateKey parseOpenSSHPrivateKey(std::string_view text)
{
    using wiressh::ECCurve;
    using wiressh::ECDSAPrivateKey;
    using wiressh::WireSSHPrivateKey;
    const OpenSSHPrivateKeyMaterial key = readOpenSSHPrivateKeyMaterial(text);
    switch (key.algorithm()) {
    case OpenSSHPrivateKeyMaterial::Algorithm::ed25519:
        return WireSSHPrivateKey::initEd25519Key(wiressh::Ed25519PrivateKey(key.privateBytes()));
    case OpenSSHPrivateKeyMaterial::Algorithm::ecdsaP256:
        return WireSSHPrivateKey::initP256Key(ECDSAPrivateKey(ECCurve::p256, key.privateBytes(), key.publicPoint()));
    case OpenSSHPrivateKeyMaterial::Algorithm::ecdsaP384:
        return WireSSHPrivateKey::initP384Key(ECDSAPrivateKey(ECCurve::p384, key.privateBytes(), key.publicPoint()));
    case OpenSSHPrivateKeyMaterial::Algorithm::ecdsaP521:
        return WireSSHPrivateKey::initP521Key(ECDSAPrivateKey(ECCurve::p521, key.privateBytes(), key.publicPoint()));
    }
    // Reached only if the algorithm holds a value outside the enum; without it the function could
    // end without a result.
    throw SSHKeyError::invalidFormat();
}

std::vector<std::uint8_t> openSSHPublicKeyBlob(std::string_view text)
{
    // With the cipher left unchecked, every failure here is a format error.
    const WipedBytes decoded(decodeOpenSSHArmor(text));
    OpenSSHKeyReader reader(decoded.view());
    auto blob = readHeader(reader, false).publicKey;
    // Copied because the span points into the decoded buffer, which is wiped and freed on return.
    return std::vector<std::uint8_t>(blob.begin(), blob.end());
}

std::string openSSHPublicKeyLine(std::string_view text, std::string_view comment)
{
    const std::vector<std::uint8_t> blob = openSSHPublicKeyBlob(text);
    OpenSSHKeyReader reader(blob);
    // The type name is the blob's own first field, which keeps the line's first word in step with
    // the base64 after it.
    const std::string type = decodeUtf8Lossy(reader.readString());
    if (!type.starts_with("ssh-") && !type.starts_with("ecdsa-") && !type.starts_with("sk-"))
        throw SSHKeyError::invalidFormat();
    std::string line = type + " " + wiressh::base64Encode(blob);
    const std::string_view trimmed = trimSpacesAndTabs(comment);
    if (!trimmed.empty()) {
        line += ' ';
        line += trimmed;
    }
    return line;
}

std::string sha256Fingerprint(std::span<const std::uint8_t> blob)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    std::string encoded = wiressh::base64Encode(std::span<const std::uint8_t>(digest, length));
    // A SHA-256 digest is 32 bytes, which base64 writes as 44 characters with one "=" at the end;
    // 43 remain.
    std::erase(encoded, '=');
    return "SHA256:" + encoded;
}

std::optional<std::string> openSSHFingerprint(std::string_view publicKeyLine)
{
    // Runs of spaces separate words; only the second word matters.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // Stops after two words, so a long comment is not scanned. For "a  b c" the words are "a" and
    // "b".
    while (i < publicKeyLine.size() && words.size() < 2) {
        while (i < publicKeyLine.size() && publicKeyLine[i] == ' ') ++i;
        std::size_t start = i;
        while (i < publicKeyLine.size() && publicKeyLine[i] != ' ') ++i;
        // After trailing spaces start equals i, and no empty word is added.
        if (i > start) words.push_back(publicKeyLine.substr(start, i - start));
    }
    if (words.size() < 2) return std::nullopt;
    auto blob = wiressh::base64Decode(words[1]);
    if (!blob) return std::nullopt;
    return sha256Fingerprint(*blob);
}

// An mpint carries an extra leading zero when its top bit is set and otherwise drops leading
// zeros. For width 32, a 33-byte scalar starting with zero is cut to 32 bytes, and a 31-byte one
// gets a zero in front. The size check before the allocation also keeps the subtraction from
// wrapping.
std::vector<std::uint8_t> fixedWidthScalar(std::span<const std::uint8_t> scalar, std::size_t width)
{
    while (scalar.size() > width && scalar.front() == 0) scalar = scalar.subspan(1);
    if (scalar.size() > width) throw SSHKeyError::invalidFormat();
    std::vector<std::uint8_t> out(width - scalar.size(), 0);
    out.insert(out.end(), scalar.begin(), scalar.end());
    return out;
}

} // namespace vorel
