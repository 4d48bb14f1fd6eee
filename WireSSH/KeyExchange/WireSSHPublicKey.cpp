/*
 * Holds one public key of four variant alternatives and converts it between memory, the SSH wire
 * form and the one-line OpenSSH text. Reading takes the algorithm name first, which selects the
 * body reader; the public readers wrap this so that a failed read leaves the buffer where it was.
 * The writers put out the fields in the same order as the readers take them, and the text form is
 * built on both. Signature checks go by the alternative held, and a certificate passes them to the
 * key inside it. Equality and hashing both start from kind() and must stay in step.
 */
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"

#include "WireSSH/KeyExchange/WireSSHCertifiedPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHSignature.h"
#include "WireSSH/Overloaded.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/Base64.h"
#include "WireSSH/Wire/Hasher.h"
#include "WireSSH/Wire/MPInt.h"
#include "WireSSH/Wire/UTF8Repair.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include <vector>

namespace wiressh {

namespace {

using CertificatePointer = std::shared_ptr<const WireSSHCertifiedPublicKey>;

// The view borrows the buffer's bytes, so the buffer has to outlive every use of the result.
std::string_view asText(const ByteBuffer& bytes)
{
    const auto view = bytes.readableView();
    return {reinterpret_cast<const char*>(view.data()), view.size()};
}

// This and the other body readers advance the buffer as they go and do not restore it when they
// return nothing or throw. Call them through rewindReaderOnFailure, as readSSHHostKey and
// readSSHHostKeyBody do.
std::optional<WireSSHPublicKey> readEd25519Body(ByteBuffer& buffer)
{
    auto raw = readSSHString(buffer);
    if (!raw) return std::nullopt;
    return WireSSHPublicKey(Ed25519PublicKey(raw->readableView()));
}

std::optional<WireSSHPublicKey> readECDSAKeyBody(ByteBuffer& buffer, ECCurve curve)
{
    auto identifier = readSSHString(buffer);
    if (!identifier) return std::nullopt;
    // The wire form names the curve twice: "ecdsa-sha2-nistp256" must be followed by "nistp256".
    // The point is read only after both agree, so it is never interpreted on a curve other than
    // the one the key names.
    if (!bufferMatchesName(*identifier, curveInfo(curve).identifier)) {
        throw WireSSHError::invalidDomainParametersForKey(decodeUTF8Repairing(identifier->readableView()));
    }
    auto point = readSSHString(buffer);
    if (!point) return std::nullopt;
    return WireSSHPublicKey(ECDSAPublicKey(curve, point->readableView()));
}

std::optional<WireSSHPublicKey> readRSABody(ByteBuffer& buffer)
{
    // The exponent comes before the modulus on the wire, but the struct below takes the modulus
    // first.
    auto exponent = readSSHString(buffer);
    if (!exponent) return std::nullopt;
    auto modulus = readSSHString(buffer);
    if (!modulus) return std::nullopt;
    VorelRSAPublicKey key{withoutLeadingZeros(modulus->readableView()), withoutLeadingZeros(exponent->readableView())};
    // The size is taken after the leading zeros are gone, so a 2048-bit modulus sent as 257 bytes
    // with its sign byte counts as 256. Both limits are inclusive: 128 and 2048 bytes pass, 127
    // and 2049 throw.
    if (key.modulus.size() < minimumRSAModulusBytes || key.modulus.size() > maximumRSAModulusBytes) {
        throw WireSSHError(WireSSHError::ErrorType::invalidKeySize);
    }
    return WireSSHPublicKey(std::move(key));
}

// `name` is compared byte for byte, never decoded.
std::optional<WireSSHPublicKey> readBody(ByteBuffer& buffer, std::string_view name)
{
    if (name == "ssh-ed25519") return readEd25519Body(buffer);
    for (ECCurve curve : allECCurves) {
        if (name == curveInfo(curve).keyPrefix) return readECDSAKeyBody(buffer, curve);
    }
    if (name == "ssh-rsa") return readRSABody(buffer);
    // The lookup result serves only as a test here. Plain names have been tried by now, so a name
    // that is no certificate name either is unknown, and it is repaired to valid UTF-8 only for
    // the error text.
    if (!baseKeyPrefixForCertificateName(name)) {
        throw WireSSHError::unknownPublicKey(
            decodeUTF8Repairing(ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size())));
    }
    auto certificate = readSSHCertifiedKeyBody(buffer, name);
    if (!certificate) return std::nullopt;
    return WireSSHPublicKey(*certificate);
}

// Splits at single spaces into at most three parts, dropping empty parts; the
// third part is the rest of the line after the second split.
std::vector<std::string_view> splitSections(std::string_view line)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    std::size_t index = 0;
    while (index < line.size()) {
        if (line[index] == ' ') {
            // A space right after another, or at the start of the line, closes an empty part,
            // which is not counted. "ssh-rsa  AAAA me at home" gives "ssh-rsa", "AAAA" and "me at
            // home": the loop stops after the second part, so spaces inside the comment do not
            // split it.
            const bool appended = index > start;
            if (appended) parts.push_back(line.substr(start, index - start));
            start = ++index;
            if (appended && parts.size() == 2) break;
            continue;
        }
        ++index;
    }
    // Takes the comment after an early stop, or the last part of a line that does not end in a
    // space.
    if (start < line.size()) parts.push_back(line.substr(start));
    return parts;
}
} // namespace

// Moves a copy of the certificate behind a shared pointer. The header can then do with a forward
// declaration, which it needs because a certificate holds public keys itself, and copies of this
// key share the one certificate.
WireSSHPublicKey::WireSSHPublicKey(const WireSSHCertifiedPublicKey& certificate)
    : backing_(std::make_shared<const WireSSHCertifiedPublicKey>(certificate))
{
}

WireSSHPublicKey::Kind WireSSHPublicKey::kind() const noexcept
{
    // The ECDSA alternative stands for three kinds, told apart by the curve, so the variant's
    // index alone does not give the kind.
    return std::visit(detail::Overloaded{
                          [](const Ed25519PublicKey&) { return Kind::ed25519; },
                          [](const ECDSAPublicKey& key) {
                              switch (key.curve()) {
                              case ECCurve::p256: return Kind::ecdsaP256;
                              case ECCurve::p384: return Kind::ecdsaP384;
                              case ECCurve::p521: return Kind::ecdsaP521;
                              }
                              return Kind::ecdsaP256;
                          },
                          [](const CertificatePointer&) { return Kind::certified; },
                          [](const VorelRSAPublicKey&) { return Kind::rsa; },
                      },
                      backing_);
}

// The pointer is borrowed: it stays valid while this key, or a copy sharing the certificate, still
// holds it.
const WireSSHCertifiedPublicKey* WireSSHPublicKey::certificate() const noexcept
{
    const auto* pointer = std::get_if<CertificatePointer>(&backing_);
    return pointer ? pointer->get() : nullptr;
}

std::string WireSSHPublicKey::keyPrefix() const
{
    return std::visit(detail::Overloaded{
                          [](const Ed25519PublicKey&) { return std::string("ssh-ed25519"); },
                          [](const ECDSAPublicKey& key) { return std::string(curveInfo(key.curve()).keyPrefix); },
                          [](const CertificatePointer& certificate) { return std::string(certificate->certificateName()); },
                          [](const VorelRSAPublicKey&) { return std::string("ssh-rsa"); },
                      },
                      backing_);
}

std::string WireSSHPublicKey::openSSHPublicKeyText() const
{
    // The name appears twice in the result, once as text and once encoded at the front of the
    // blob; initOpenSSHPublicKey relies on the two being equal.
    ByteBuffer blob;
    writeSSHHostKey(blob, *this);
    return keyPrefix() + " " + base64Encode(blob.readableView());
}

WireSSHPublicKey WireSSHPublicKey::initOpenSSHPublicKey(std::string_view line)
{
    const auto sections = splitSections(line);
    // Two sections are enough, as the comment is optional; a third is never looked at.
    if (sections.size() < 2) throw WireSSHError::invalidOpenSSHPublicKey("invalid number of sections");
    const auto decoded = base64Decode(sections[1]);
    if (!decoded) throw WireSSHError::invalidOpenSSHPublicKey("could not base64-decode string");
    auto blob = ByteBuffer::fromBytes(*decoded);
    auto key = readSSHHostKey(blob);
    // Nothing means the blob ended too early. Malformed fields and unknown names do not get here,
    // since the reader throws its own errors for them.
    if (!key) throw WireSSHError::invalidOpenSSHPublicKey("incomplete key data");
    // The name inside the blob decided how the key was parsed; the text in front is only compared
    // with it. A line starting "ssh-rsa" whose blob holds an Ed25519 key is refused here.
    if (key->keyPrefix() != sections[0]) {
        throw WireSSHError::invalidOpenSSHPublicKey("inconsistent key type within openssh key format");
    }
    return std::move(*key);
}

bool WireSSHPublicKey::isValidDigestSignature(const WireSSHSignature& signature, ByteView digest) const noexcept
{
    using Sig = WireSSHSignature;
    return std::visit(
        detail::Overloaded{
            [&](const Ed25519PublicKey& key) {
                // The kind is tested first because signatureBytes() answers for every kind of
                // signature, and RSA or ECDSA bytes must not reach the Ed25519 check.
                return signature.kind() == Sig::Kind::ed25519 && key.isValidSignature(signature.signatureBytes(), digest);
            },
            [&](const ECDSAPublicKey& key) {
                const auto* ecdsa = std::get_if<Sig::ECDSASignature>(&signature.backingSignature());
                // The curves must match before the fixed-width bytes are used, as their length and
                // the split between the two halves depend on the curve.
                return ecdsa && ecdsa->curve == key.curve() && key.isValidSignature(ecdsa->fixedWidth, digest);
            },
            [&](const CertificatePointer& certificate) {
                // Only the signature is checked, with the key inside the certificate. The result
                // says nothing about whether the certificate itself is valid or acceptable.
                return certificate->key().isValidDigestSignature(signature, digest);
            },
            [&](const VorelRSAPublicKey& key) {
                const auto* rsa = std::get_if<Sig::RSASignature>(&signature.backingSignature());
                // The hash comes from the algorithm stored in the signature, not from the key,
                // because an RSA key has the same form whichever hash is used with it.
                return rsa && verifyRSASignature(rsa->bytes, rsa->algorithm, digest, key.modulus, key.exponent);
            },
        },
        backing_);
}

bool WireSSHPublicKey::isValidSignature(const WireSSHSignature& signature, const ByteBuffer& message) const noexcept
{
    return isValidDigestSignature(signature, message.readableView());
}

std::string WireSSHPublicKey::description() const
{
    return openSSHPublicKeyText();
}

void WireSSHPublicKey::hash(Hasher& hasher) const
{
    // Feeds the kind in first, so keys of different kinds with equal bytes get different input:
    // Ed25519 gives 1, P-256 gives 2 and RSA gives 6.
    hasher.combine(static_cast<std::uint64_t>(kind()) + 1);
    std::visit(detail::Overloaded{
                   [&](const Ed25519PublicKey& key) { hasher.combine(key.rawRepresentation()); },
                   [&](const ECDSAPublicKey& key) { hasher.combine(key.rawRepresentation()); },
                   [&](const CertificatePointer& certificate) { certificate->hash(hasher); },
                   [&](const VorelRSAPublicKey& key) { key.hash(hasher); },
               },
               backing_);
}

bool operator==(const WireSSHPublicKey& a, const WireSSHPublicKey& b) noexcept
{
    // Equal kinds imply the same variant alternative, so the std::get calls below cannot throw; in
    // this noexcept function a throw would end the program.
    if (a.kind() != b.kind()) return false;
    return std::visit(detail::Overloaded{
                          [&](const Ed25519PublicKey& key) { return key == std::get<Ed25519PublicKey>(b.backing_); },
                          [&](const ECDSAPublicKey& key) { return key == std::get<ECDSAPublicKey>(b.backing_); },
                          [&](const CertificatePointer& certificate) {
                              const auto& other = std::get<CertificatePointer>(b.backing_);
                              // Copies of one key share the certificate, so comparing the pointers
                              // settles that case quickly. Certificates read separately need the
                              // comparison by value.
                              return certificate == other || *certificate == *other;
                          },
                          [&](const VorelRSAPublicKey& key) { return key == std::get<VorelRSAPublicKey>(b.backing_); },
                      },
                      a.backing_);
}

std::size_t writeSSHHostKey(ByteBuffer& buffer, const WireSSHPublicKey& key)
{
    // Certificates have to branch off here, because writeSSHHostKeyBody treats one as a caller's
    // error.
    if (const auto* certificate = key.certificate()) return writeSSHCertifiedKey(buffer, *certificate);
    // Kept as its own statement: the operands of + have no fixed order of evaluation, so with both
    // calls in one expression the body could be written before the name.
    const std::size_t written = writeSSHString(buffer, key.keyPrefix());
    return written + writeSSHHostKeyBody(buffer, key);
}

std::size_t writeSSHHostKeyBody(ByteBuffer& buffer, const WireSSHPublicKey& key)
{
    return std::visit(detail::Overloaded{
                          [&](const Ed25519PublicKey& k) { return writeSSHBytes(buffer, k.rawRepresentation()); },
                          [&](const ECDSAPublicKey& k) {
                              const std::size_t written = writeSSHString(buffer, curveInfo(k.curve()).identifier);
                              return written + writeSSHBytes(buffer, k.x963Representation());
                          },
                          [&](const CertificatePointer&) -> std::size_t {
                              WIRESSH_PRECONDITION(false, "a certified key has no key body of its own");
                          },
                          [&](const VorelRSAPublicKey& k) {
                              // The exponent goes first, as readRSABody expects. The mpint form
                              // may add a zero byte in front of a high first bit, which the reader
                              // strips again.
                              const std::size_t written = writeSSHBytes(buffer, sshMPIntBytes(k.exponent));
                              return written + writeSSHBytes(buffer, sshMPIntBytes(k.modulus));
                          },
                      },
                      key.backingKey());
}

std::optional<WireSSHPublicKey> readSSHHostKey(ByteBuffer& buffer)
{
    // A name that was read but turns out to be unknown, or a body that is cut short, also puts the
    // reader back before the name.
    return rewindReaderOnFailure(buffer, [](ByteBuffer& b) -> std::optional<WireSSHPublicKey> {
        auto name = readSSHString(b);
        if (!name) return std::nullopt;
        return readBody(b, asText(*name));
    });
}

std::optional<WireSSHPublicKey> readSSHHostKeyBody(ByteBuffer& buffer, std::string_view algorithmName)
{
    return rewindReaderOnFailure(buffer, [&](ByteBuffer& b) { return readBody(b, algorithmName); });
}

std::optional<WireSSHPublicKey> readSSHHostKeyBody(ByteBuffer& buffer, const ByteBuffer& algorithmName)
{
    return readSSHHostKeyBody(buffer, asText(algorithmName));
}

} // namespace wiressh

// Agrees with operator==: both use the kind and then the key's own content, so equal keys fall
// into the same bucket.
std::size_t std::hash<wiressh::WireSSHPublicKey>::operator()(const wiressh::WireSSHPublicKey& key) const noexcept
{
    wiressh::Hasher hasher;
    key.hash(hasher);
    return hasher.finalize();
}
