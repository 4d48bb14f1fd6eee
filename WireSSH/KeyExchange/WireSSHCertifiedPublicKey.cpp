/*
 * Reads, writes, compares and validates OpenSSH certificates. Reading splits the wire form into
 * its fields first and parses the nested lists, maps, authority key and signature only once all
 * fields are there. Writing emits the same fields in the same order, and validate() depends on
 * this: it rebuilds the signed bytes from the parsed fields and checks the authority's signature
 * over them. The fields live in a shared backing that setters copy when another certificate still
 * uses it. The certified key is never itself a certificate or an RSA key, and the authority key is
 * never a certificate.
 */
#include "WireSSH/KeyExchange/WireSSHCertifiedPublicKey.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/Hasher.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include <algorithm>
#include <chrono>

namespace wiressh {

namespace {
constexpr std::string_view malformedCertificate = "invalid encoding of certified key";
// Used only when an option's data is not empty but no string can be read from it; other malformed
// map content reports malformedCertificate.
constexpr std::string_view malformedMap = "Invalid encoding of certificate map";

struct CertificateName {
    std::string_view certificate;
    std::string_view base;
};
// certificateName() picks entries by position, so the order Ed25519, P-256, P-384, P-521 must stay
// as it is.
constexpr CertificateName certificateNames[] = {
    {"ssh-ed25519-cert-v01@openssh.com", "ssh-ed25519"},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", "ecdsa-sha2-nistp256"},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp384"},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", "ecdsa-sha2-nistp521"},
};

// Keeps certificates from nesting. The constructor throws through this check because its input may
// come from the wire, while the setters treat the same mistake as a broken precondition.
void checkKeys(const WireSSHPublicKey& key, const WireSSHPublicKey& signatureKey)
{
    if (key.kind() == WireSSHPublicKey::Kind::certified) {
        throw WireSSHError::invalidCertificate("Certificate may not use certified key as public key");
    }
    if (signatureKey.kind() == WireSSHPublicKey::Kind::certified) {
        throw WireSSHError::invalidCertificate("Certificate may not be signed by certified key");
    }
}

// Strings back to back until the content is used up.
std::vector<std::string> readStringList(ByteBuffer content)
{
    std::vector<std::string> strings;
    // Empty content gives an empty list, which validate() takes as no restriction on the
    // principal. The bytes 00 00 00 01 61 give the one string "a"; a tail too short to form a
    // string throws.
    while (content.readableBytes() > 0) {
        auto text = readSSHText(content);
        if (!text) throw WireSSHError::invalidSSHMessage(malformedCertificate);
        strings.push_back(std::move(*text));
    }
    return strings;
}

// name string, then a data string that is empty or holds the value as one string.
WireSSHCertifiedPublicKey::OptionMap readCertificateMap(ByteBuffer content)
{
    WireSSHCertifiedPublicKey::OptionMap map;
    // A name needs at least its four length bytes. One to three leftover bytes end the loop and
    // are rejected after it.
    while (content.readableBytes() >= 4) {
        auto name = readSSHText(content);
        if (!name || content.readableBytes() < 4) throw WireSSHError::invalidSSHMessage(malformedCertificate);
        auto data = readSSHString(content);
        if (!data) throw WireSSHError::invalidSSHMessage(malformedCertificate);
        std::string value;
        // Empty data, as for an option that is a mere flag, leaves the value empty. Otherwise the
        // value sits in a second string inside the data: data of 00 00 00 01 61 gives "a".
        if (data->readableBytes() > 0) {
            auto inner = readSSHText(*data); // bytes after the inner string are ignored
            if (!inner) throw WireSSHError::invalidSSHMessage(malformedMap);
            value = std::move(*inner);
        }
        // A repeated name keeps the last value. The order of the names on the wire is not kept
        // either, as the map sorts them.
        map.insert_or_assign(std::move(*name), std::move(value));
    }
    if (content.readableBytes() > 0) throw WireSSHError::invalidSSHMessage(malformedCertificate);
    return map;
}

// The blob is taken by value, so reading its name does not move the caller's reader, and
// readSSHHostKey() still starts at the name. A blob without a readable name gives false and is
// left for that later read to reject.
bool startsWithCertificateName(ByteBuffer keyBlob)
{
    const auto name = readSSHString(keyBlob);
    if (!name) return false;
    const auto view = name->readableView();
    return baseKeyPrefixForCertificateName({reinterpret_cast<const char*>(view.data()), view.size()}).has_value();
}

// Works in two stages. While the outer fields are being split off, a missing one returns nothing,
// meaning that more bytes are needed. Once the last field is there, more bytes cannot help, so
// unreadable content inside a field throws instead.
std::optional<WireSSHCertifiedPublicKey> readBody(ByteBuffer& buffer, std::string_view certificateName)
{
    const auto base = baseKeyPrefixForCertificateName(certificateName);
    if (!base) throw WireSSHError::unknownPublicKey(certificateName);

    auto nonce = readSSHString(buffer);
    if (!nonce) return std::nullopt;
    // The base name comes from certificateNames, whose base entries are all plain key names, so
    // the key read here is asked for as a plain key and not as another certificate.
    auto key = readSSHHostKeyBody(buffer, *base);
    if (!key) return std::nullopt;
    const auto serial = buffer.readInteger<std::uint64_t>();
    const auto type = buffer.readInteger<std::uint32_t>();
    if (!serial || !type) return std::nullopt;
    auto keyID = readSSHText(buffer);
    auto principals = readSSHString(buffer);
    if (!keyID || !principals) return std::nullopt;
    const auto validAfter = buffer.readInteger<std::uint64_t>();
    const auto validBefore = buffer.readInteger<std::uint64_t>();
    if (!validAfter || !validBefore) return std::nullopt;
    // Each read runs only if the one before it succeeded, so the single test of signatureBlob
    // covers all five fields and makes the dereferences below valid. The reserved field is read
    // only to step over it; its content is dropped.
    auto criticalOptions = readSSHString(buffer);
    auto extensions = criticalOptions ? readSSHString(buffer) : std::nullopt;
    auto reserved = extensions ? readSSHString(buffer) : std::nullopt;
    auto signatureKeyBlob = reserved ? readSSHString(buffer) : std::nullopt;
    auto signatureBlob = signatureKeyBlob ? readSSHString(buffer) : std::nullopt;
    if (!signatureBlob) return std::nullopt;

    auto principalList = readStringList(std::move(*principals));
    auto criticalMap = readCertificateMap(std::move(*criticalOptions));
    auto extensionMap = readCertificateMap(std::move(*extensions));
    // An authority key may not be a certificate. Saying so from its name, before
    // reading it, keeps a blob of certificates nested inside each other from
    // driving the reader into unbounded recursion.
    if (startsWithCertificateName(*signatureKeyBlob)) {
        throw WireSSHError::invalidCertificate("Certificate may not be signed by certified key");
    }
    auto signatureKey = readSSHHostKey(*signatureKeyBlob);
    if (!signatureKey) throw WireSSHError::invalidSSHMessage(malformedCertificate);
    auto signature = readSSHSignature(*signatureBlob);
    if (!signature) throw WireSSHError::invalidSSHMessage(malformedCertificate);

    // Any 32-bit type value is accepted here; validate() is where it is compared with the type the
    // caller expects.
    return WireSSHCertifiedPublicKey(std::move(*nonce), *serial, {*type}, std::move(*key), std::move(*keyID),
                                     std::move(principalList), *validAfter, *validBefore, std::move(criticalMap),
                                     std::move(extensionMap), std::move(*signatureKey), std::move(*signature));
}

// Sets a length field aside, writes the strings after it and then fills the length in. The list
// {"a"} becomes 00 00 00 05 00 00 00 01 61.
std::size_t writeStringList(ByteBuffer& buffer, const std::vector<std::string>& strings)
{
    const auto at = beginSSHStringLength(buffer);
    for (const auto& string : strings) writeSSHString(buffer, string);
    return finishSSHStringLength(buffer, at);
}

// The counterpart of readCertificateMap(). The sorted order matters for signatures: validate()
// checks the bytes written here, so a certificate that was signed over names in another order, or
// over repeated names, does not yield the bytes its authority signed.
std::size_t writeCertificateMap(ByteBuffer& buffer, const WireSSHCertifiedPublicKey::OptionMap& map)
{
    const auto at = beginSSHStringLength(buffer);
    for (const auto& [name, value] : map) { // std::map keeps names in ascending byte order
        writeSSHString(buffer, name);
        // An empty value is written as empty data, 00 00 00 00, and not as data holding an empty
        // string. The value "a" gets two lengths: 00 00 00 05 for the data, then 00 00 00 01 61.
        if (value.empty()) {
            writeSSHString(buffer, "");
        } else {
            const auto data = beginSSHStringLength(buffer);
            writeSSHString(buffer, value);
            finishSSHStringLength(buffer, data);
        }
    }
    return finishSSHStringLength(buffer, at);
}

// Quotes inside the text are not escaped, so the result is meant for reading and not for parsing
// back.
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string describe(const WireSSHCertifiedPublicKey::OptionMap& map)
{
    if (map.empty()) return "[:]";
    std::string text = "[";
    for (const auto& [name, value] : map) {
        // A size above 1 means that an entry already follows the opening bracket, so a separator
        // is due. debugDescription() uses the same test for principals.
        if (text.size() > 1) text += ", ";
        text += quoted(name) + ": " + quoted(value);
    }
    return text + "]";
}

std::string describe(const ByteBuffer& bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string text = "ByteBuffer(" + std::to_string(bytes.readableBytes()) + " bytes: ";
    for (std::uint8_t byte : bytes.readableView()) {
        // The high four bits come first, so the byte 0x1f prints as "1f".
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text + ")";
}
} // namespace

std::string WireSSHCertifiedPublicKey::CertificateType::description() const
{
    if (*this == user) return "WireSSHCertifiedPublicKey.CertificateType.user";
    if (*this == host) return "WireSSHCertifiedPublicKey.CertificateType.host";
    return "WireSSHCertifiedPublicKey.CertificateType(rawValue: " + std::to_string(rawValue) + ")";
}

WireSSHCertifiedPublicKey::WireSSHCertifiedPublicKey(ByteBuffer nonce, std::uint64_t serial, CertificateType type,
                                                     WireSSHPublicKey key, std::string keyID,
                                                     std::vector<std::string> validPrincipals, std::uint64_t validAfter,
                                                     std::uint64_t validBefore, OptionMap criticalOptions,
                                                     OptionMap extensions, WireSSHPublicKey signatureKey,
                                                     WireSSHSignature signature)
{
    // Must run before the fields are moved into the backing, since it inspects both keys.
    checkKeys(key, signatureKey);
    // certificateNames has no RSA entry, so certificateName() could not name such a certificate.
    // Only the certified key is restricted; an RSA authority key is accepted.
    WIRESSH_PRECONDITION(key.kind() != WireSSHPublicKey::Kind::rsa, "there are no RSA certificates");
    backing_ = std::make_shared<Backing>(Backing{std::move(nonce), serial, type, std::move(key), std::move(keyID),
                                                 std::move(validPrincipals), validAfter, validBefore,
                                                 std::move(criticalOptions), std::move(extensions),
                                                 std::move(signatureKey), std::move(signature)});
}

// Every setter goes through here. If other certificates share the backing, this one first gets its
// own copy, so the change stays invisible to them; a sole owner is changed in place. A reference
// taken earlier from a getter may therefore still show the old backing. A moved-from certificate
// has no backing and may only be assigned to or destroyed.
WireSSHCertifiedPublicKey::Backing& WireSSHCertifiedPublicKey::mutableBacking()
{
    if (backing_.use_count() > 1) backing_ = std::make_shared<Backing>(*backing_);
    return *backing_;
}

// Changing the key can also change certificateName(), which is part of the signed bytes. Like the
// other setters, this leaves the signature alone, so after a change the certificate needs a new
// one through setSignature() before validate() can accept it.
void WireSSHCertifiedPublicKey::setKey(WireSSHPublicKey key)
{
    WIRESSH_PRECONDITION(key.kind() != WireSSHPublicKey::Kind::certified && key.kind() != WireSSHPublicKey::Kind::rsa,
                         "a certificate holds an Ed25519 or ECDSA key");
    mutableBacking().key = std::move(key);
}

void WireSSHCertifiedPublicKey::setSignatureKey(WireSSHPublicKey key)
{
    WIRESSH_PRECONDITION(key.kind() != WireSSHPublicKey::Kind::certified, "an authority key is never certified");
    mutableBacking().signatureKey = std::move(key);
}

// The indices follow the order of certificateNames. The last two kinds are ruled out by the
// constructor and setKey(), so reaching the precondition means that this invariant was broken.
std::string_view WireSSHCertifiedPublicKey::certificateName() const
{
    switch (key().kind()) {
    case WireSSHPublicKey::Kind::ed25519: return certificateNames[0].certificate;
    case WireSSHPublicKey::Kind::ecdsaP256: return certificateNames[1].certificate;
    case WireSSHPublicKey::Kind::ecdsaP384: return certificateNames[2].certificate;
    case WireSSHPublicKey::Kind::ecdsaP521: return certificateNames[3].certificate;
    case WireSSHPublicKey::Kind::certified:
    case WireSSHPublicKey::Kind::rsa: break;
    }
    WIRESSH_PRECONDITION(false, "a certificate holds an Ed25519 or ECDSA key");
}

bool WireSSHCertifiedPublicKey::isValidSignature(const WireSSHSignature& signature,
                                                 const ByteBuffer& message) const noexcept
{
    return key().isValidSignature(signature, message);
}

WireSSHCertifiedPublicKey::OptionMap
WireSSHCertifiedPublicKey::validate(std::string_view principal, CertificateType type,
                                    const std::vector<WireSSHPublicKey>& allowedAuthorityKeys,
                                    const std::vector<std::string>& acceptableCriticalOptions) const
{
    // The system clock counts from the Unix epoch, the same origin as validAfter and validBefore;
    // fractions of a second are cut off.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return validate(principal, type, allowedAuthorityKeys, acceptableCriticalOptions,
                    static_cast<std::uint64_t>(now.count()));
}

WireSSHCertifiedPublicKey::OptionMap
WireSSHCertifiedPublicKey::validate(std::string_view principal, CertificateType type,
                                    const std::vector<WireSSHPublicKey>& allowedAuthorityKeys,
                                    const std::vector<std::string>& acceptableCriticalOptions, std::uint64_t now) const
{
    // The authority and its signature come first, because the remaining fields say nothing
    // reliable until a key the caller allows is shown to have signed them. The first check that
    // fails decides the error. An empty list of allowed keys rejects every certificate.
    if (std::ranges::find(allowedAuthorityKeys, signatureKey()) == allowedAuthorityKeys.end()) {
        throw WireSSHError::invalidCertificate("Certificate was not signed by one of the allowed principals");
    }
    // The signature is checked over a fresh encoding of the fields, not over the bytes that were
    // read, so the writer must reproduce exactly what the authority signed.
    ByteBuffer signedPart;
    writeSSHCertificateSignedPart(signedPart, *this);
    if (!signatureKey().isValidSignature(signature(), signedPart)) {
        throw WireSSHError::invalidCertificate("Signature is not valid for this certificate");
    }
    if (this->type() != type) throw WireSSHError::invalidCertificate("Certificate is of unexpected type");
    // An empty principal list admits any principal; otherwise one entry must match exactly, with
    // no wildcards.
    if (!validPrincipals().empty() && std::ranges::find(validPrincipals(), principal) == validPrincipals().end()) {
        throw WireSSHError::invalidCertificate("Certificate is not valid for this principal");
    }
    // The start is included and the end is not: with validAfter 100 and validBefore 200, the times
    // 100 to 199 pass and 200 fails. A certificate whose time has not yet come gets the same
    // message.
    if (!(validAfter() <= now && now < validBefore())) {
        throw WireSSHError::invalidCertificate("Certificate is no longer valid");
    }
    // One option whose name the caller did not list rejects the certificate. Only names are
    // compared; the values go back to the caller, who has to enforce them. Extensions are neither
    // checked nor returned.
    for (const auto& [name, value] : criticalOptions()) {
        if (std::ranges::find(acceptableCriticalOptions, name) == acceptableCriticalOptions.end()) {
            throw WireSSHError::invalidCertificate("Unsupported critical option present");
        }
    }
    return criticalOptions();
}

std::string WireSSHCertifiedPublicKey::debugDescription() const
{
    std::string principals = "[";
    for (const auto& principal : validPrincipals()) {
        if (principals.size() > 1) principals += ", ";
        principals += quoted(principal);
    }
    principals += "]";
    return "WireSSHCertifiedPublicKey(nonce: " + describe(nonce()) + ", serial: " + std::to_string(serial()) +
        ", type: " + type().description() + ", key: " + key().description() + ", keyID: " + keyID() +
        ", validPrincipals: " + principals + ", validAfter: " + std::to_string(validAfter()) +
        ", validBefore: " + std::to_string(validBefore()) + ", criticalOptions: " + describe(criticalOptions()) +
        ", extensions: " + describe(extensions()) + ", signatureKey: " + signatureKey().description() +
        ", signature: " + signature().description() + ")";
}

// Covers the same fields as operator==, so a field added to Backing belongs in both. The counts
// before the principals and before each map mark where one collection ends and the next begins.
void WireSSHCertifiedPublicKey::hash(Hasher& hasher) const
{
    hasher.combine(nonce().readableView());
    hasher.combine(serial());
    hasher.combine(type().rawValue);
    key().hash(hasher);
    hasher.combine(keyID());
    hasher.combine(validPrincipals().size());
    for (const auto& principal : validPrincipals()) hasher.combine(principal);
    hasher.combine(validAfter());
    hasher.combine(validBefore());
    for (const auto* map : {&criticalOptions(), &extensions()}) {
        hasher.combine(map->size());
        for (const auto& [name, value] : *map) {
            hasher.combine(name);
            hasher.combine(value);
        }
    }
    signatureKey().hash(hasher);
    signature().hash(hasher);
}

bool operator==(const WireSSHCertifiedPublicKey& a, const WireSSHCertifiedPublicKey& b) noexcept
{
    // Copies that have not been changed since share one backing, which saves comparing every
    // field.
    if (a.backing_ == b.backing_) return true;
    return a.nonce() == b.nonce() && a.serial() == b.serial() && a.type() == b.type() && a.key() == b.key() &&
        a.keyID() == b.keyID() && a.validPrincipals() == b.validPrincipals() && a.validAfter() == b.validAfter() &&
        a.validBefore() == b.validBefore() && a.criticalOptions() == b.criticalOptions() &&
        a.extensions() == b.extensions() && a.signatureKey() == b.signatureKey() && a.signature() == b.signature();
}

// The result points into the static table, so it stays valid after the argument is gone.
std::optional<std::string_view> baseKeyPrefixForCertificateName(std::string_view certificateName) noexcept
{
    for (const auto& name : certificateNames) {
        if (name.certificate == certificateName) return name.base;
    }
    return std::nullopt;
}

std::optional<WireSSHCertifiedPublicKey> readSSHCertifiedKeyBody(ByteBuffer& buffer, std::string_view certificateName)
{
    // readBody() can stop halfway with the reader already past some fields, so it runs inside a
    // helper that deals with the reader position when nothing is returned.
    return rewindReaderOnFailure(buffer, [&](ByteBuffer& b) { return readBody(b, certificateName); });
}

// Field order and encoding must match readBody(), except that the name comes first here, while
// readBody() gets it from its caller. Any change to these bytes makes validate() reject existing
// certificates.
std::size_t writeSSHCertificateSignedPart(ByteBuffer& buffer, const WireSSHCertifiedPublicKey& certificate)
{
    std::size_t written = writeSSHString(buffer, certificate.certificateName());
    written += writeSSHBuffer(buffer, certificate.nonce());
    written += writeSSHHostKeyBody(buffer, certificate.key());
    written += buffer.writeInteger<std::uint64_t>(certificate.serial());
    written += buffer.writeInteger<std::uint32_t>(certificate.type().rawValue);
    written += writeSSHString(buffer, certificate.keyID());
    written += writeStringList(buffer, certificate.validPrincipals());
    written += buffer.writeInteger<std::uint64_t>(certificate.validAfter());
    written += buffer.writeInteger<std::uint64_t>(certificate.validBefore());
    written += writeCertificateMap(buffer, certificate.criticalOptions());
    written += writeCertificateMap(buffer, certificate.extensions());
    // Always written empty, so a certificate that was signed with content in this field does not
    // yield its signed bytes again.
    written += writeSSHString(buffer, ""); // reserved
    const auto signatureKey = beginSSHStringLength(buffer);
    writeSSHHostKey(buffer, certificate.signatureKey());
    // The count of the key's own bytes was ignored above because the finished string accounts for
    // them.
    return written + finishSSHStringLength(buffer, signatureKey);
}

// The signature is left out of the signed part because it cannot cover itself; it follows here as
// one more string.
std::size_t writeSSHCertifiedKey(ByteBuffer& buffer, const WireSSHCertifiedPublicKey& certificate)
{
    const std::size_t written = writeSSHCertificateSignedPart(buffer, certificate);
    const auto signature = beginSSHStringLength(buffer);
    writeSSHSignature(buffer, certificate.signature());
    return written + finishSSHStringLength(buffer, signature);
}

} // namespace wiressh

std::size_t std::hash<wiressh::WireSSHCertifiedPublicKey>::operator()(
    const wiressh::WireSSHCertifiedPublicKey& certificate) const noexcept
{
    wiressh::Hasher hasher;
    certificate.hash(hasher);
    return hasher.finalize();
}
