/*
 * Holds an RSA, Ed25519 or ECDSA signature and converts it to and from the SSH wire form. In
 * memory an ECDSA signature is r and s side by side, each padded to the curve's scalar width; on
 * the wire they are two integers of varying length inside one string, so the reader pads and the
 * writer trims. The algorithm name read first picks the body format, and the same name is derived
 * again for writing. A failed read leaves the buffer unmoved, and equality and hashing look at the
 * same parts.
 */
#include "WireSSH/KeyExchange/WireSSHSignature.h"

#include "WireSSH/Overloaded.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/Hasher.h"
#include "WireSSH/Wire/MPInt.h"
#include "WireSSH/Wire/UTF8Repair.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include <algorithm>

namespace wiressh {

namespace {

std::optional<WireSSHSignature> readECDSASignatureBody(ByteBuffer& buffer, ECCurve curve)
{
    // The two integers sit in a string of their own, so r and s are read from that inner buffer.
    // If it ends early the result is nothing, just as when the outer buffer does.
    auto blob = readSSHString(buffer);
    if (!blob) return std::nullopt;
    auto r = readSSHString(*blob);
    if (!r) return std::nullopt;
    auto s = readSSHString(*blob);
    if (!s) return std::nullopt;

    const std::size_t width = curveInfo(curve).scalarWidth;
    Bytes fixed(2 * width, 0);
    std::size_t half = 0;
    for (const ByteBuffer* integer : {&*r, &*s}) {
        ByteView bytes = integer->readableView();
        // A positive mpint whose first bit is set carries one extra zero byte, so a 32-byte r can
        // arrive as 33 bytes. Dropping it first keeps such a value from failing the width check.
        if (!bytes.empty() && bytes[0] == 0) bytes = bytes.subspan(1);
        // Wider than the curve cannot be a signature on it; refusing keeps
        // every byte inside the fixed-width area.
        if (bytes.size() > width) throw WireSSHError::invalidSSHMessage("ECDSA signature integer wider than its curve");
        // Aligns each integer to the right of its half, leaving zeros in front. With a width of
        // 32, a 31-byte s starts at 32 + 32 - 31 = 33, so byte 32 stays zero; an empty integer
        // leaves its half all zero.
        std::copy(bytes.begin(), bytes.end(), fixed.begin() + static_cast<std::ptrdiff_t>(half + width - bytes.size()));
        half += width;
    }
    // The array was made exactly two widths long, so input from the wire cannot trip the
    // precondition in ecdsa(); oversized integers have already thrown.
    return WireSSHSignature::ecdsa(curve, std::move(fixed));
}

std::optional<WireSSHSignature> readSignature(ByteBuffer& buffer)
{
    auto name = readSSHString(buffer);
    if (!name) return std::nullopt;
    if (bufferMatchesName(*name, "ssh-ed25519")) {
        auto bytes = readSSHString(buffer);
        if (!bytes) return std::nullopt;
        return WireSSHSignature::ed25519(std::move(*bytes));
    }
    for (ECCurve curve : allECCurves) {
        if (bufferMatchesName(*name, curveInfo(curve).keyPrefix)) return readECDSASignatureBody(buffer, curve);
    }
    // RSA is recognised by signature algorithm, not by key name, and the algorithm is kept beside
    // the bytes because both verifying and writing need it.
    if (auto algorithm = vorelRSAAlgorithm(*name)) {
        auto bytes = readSSHString(buffer);
        if (!bytes) return std::nullopt;
        return WireSSHSignature::rsa(*algorithm, bytes->readableCopy());
    }
    throw WireSSHError::unknownSignature(decodeUTF8Repairing(name->readableView()));
}
} // namespace

WireSSHSignature WireSSHSignature::rsa(VorelRSAAlgorithm algorithm, Bytes bytes)
{
    return WireSSHSignature(RSASignature{algorithm, std::move(bytes)});
}

WireSSHSignature WireSSHSignature::ed25519(ByteBuffer rawBytes)
{
    return WireSSHSignature(Ed25519Signature{std::move(rawBytes)});
}

// Builds a buffer of its own from the view; the overload above takes over one that already exists.
WireSSHSignature WireSSHSignature::ed25519(ByteView rawBytes)
{
    return WireSSHSignature(Ed25519Signature{ByteBuffer::fromBytes(rawBytes)});
}

WireSSHSignature WireSSHSignature::ecdsa(ECCurve curve, Bytes fixedWidth)
{
    // Everything that splits the bytes in the middle depends on this length, for example 96 bytes
    // for P-384 with 48 for each integer.
    WIRESSH_PRECONDITION(fixedWidth.size() == 2 * curveInfo(curve).scalarWidth,
                         "ECDSA signature of the wrong width for its curve");
    return WireSSHSignature(ECDSASignature{curve, std::move(fixedWidth)});
}

WireSSHSignature::Kind WireSSHSignature::kind() const noexcept
{
    return std::visit(detail::Overloaded{
                          [](const RSASignature&) { return Kind::vorelRSA; },
                          [](const Ed25519Signature&) { return Kind::ed25519; },
                          [](const ECDSASignature& s) {
                              switch (s.curve) {
                              case ECCurve::p256: return Kind::ecdsaP256;
                              case ECCurve::p384: return Kind::ecdsaP384;
                              case ECCurve::p521: return Kind::ecdsaP521;
                              }
                              return Kind::ecdsaP256;
                          },
                      },
                      backing_);
}

std::string_view WireSSHSignature::algorithmName() const noexcept
{
    // The free function needs its namespace in front, since this member of the same name would
    // hide it.
    return std::visit(detail::Overloaded{
                          [](const RSASignature& s) { return wiressh::algorithmName(s.algorithm); },
                          [](const Ed25519Signature&) { return std::string_view("ssh-ed25519"); },
                          [](const ECDSASignature& s) { return curveInfo(s.curve).keyPrefix; },
                      },
                      backing_);
}

// The view points into this signature's own storage and must not outlive it. For ECDSA these are
// the padded halves, not the bytes that go on the wire.
ByteView WireSSHSignature::signatureBytes() const noexcept
{
    return std::visit(detail::Overloaded{
                          [](const RSASignature& s) { return ByteView(s.bytes); },
                          [](const Ed25519Signature& s) { return s.rawBytes.readableView(); },
                          [](const ECDSASignature& s) { return ByteView(s.fixedWidth); },
                      },
                      backing_);
}

std::string WireSSHSignature::description() const
{
    return "WireSSHSignature(" + std::string(algorithmName()) + ", " + std::to_string(signatureBytes().size()) +
        " bytes)";
}

void WireSSHSignature::hash(Hasher& hasher) const
{
    std::visit(detail::Overloaded{
                   [&](const RSASignature& s) {
                       hasher.combine(std::uint64_t{4});
                       // The algorithm goes in because operator== compares it too; the same bytes
                       // under another RSA algorithm are a different signature.
                       hasher.combine(wiressh::algorithmName(s.algorithm));
                       hasher.combine(s.bytes.size());
                       hasher.combine(s.bytes);
                   },
                   [&](const Ed25519Signature& s) {
                       hasher.combine(std::uint64_t{0});
                       hasher.combine(s.rawBytes.readableView());
                   },
                   [&](const ECDSASignature& s) {
                       hasher.combine(static_cast<std::uint64_t>(kind()) - 1); // P-256 1, P-384 2, P-521 3
                       hasher.combine(s.fixedWidth);
                   },
               },
               backing_);
}

bool operator==(const WireSSHSignature& a, const WireSSHSignature& b) noexcept
{
    // For ECDSA the kind already includes the curve, so the bytes alone decide afterwards. All RSA
    // algorithms share one kind, which is why RSA gets the extra comparison below.
    if (a.kind() != b.kind()) return false;
    if (a.kind() == WireSSHSignature::Kind::vorelRSA) {
        return std::get<WireSSHSignature::RSASignature>(a.backing_).algorithm ==
                   std::get<WireSSHSignature::RSASignature>(b.backing_).algorithm &&
            std::ranges::equal(a.signatureBytes(), b.signatureBytes());
    }
    return std::ranges::equal(a.signatureBytes(), b.signatureBytes());
}

std::size_t writeSSHSignature(ByteBuffer& buffer, const WireSSHSignature& signature)
{
    std::size_t written = writeSSHString(buffer, signature.algorithmName());
    return written + std::visit(detail::Overloaded{
                                    [&](const WireSSHSignature::RSASignature& s) { return writeSSHBytes(buffer, s.bytes); },
                                    [&](const WireSSHSignature::Ed25519Signature& s) {
                                        return writeSSHBuffer(buffer, s.rawBytes);
                                    },
                                    [&](const WireSSHSignature::ECDSASignature& s) {
                                        const std::size_t width = s.fixedWidth.size() / 2;
                                        // The string's length is known only once both integers are
                                        // written, so it is filled in afterwards. For P-256, an r
                                        // with its top bit set takes 4 + 33 bytes and an s that
                                        // trims to 31 takes 4 + 31, making 72 bytes of content.
                                        const auto blob = beginSSHStringLength(buffer);
                                        writeSSHPositiveMPInt(buffer, ByteView(s.fixedWidth).first(width));
                                        writeSSHPositiveMPInt(buffer, ByteView(s.fixedWidth).subspan(width));
                                        return finishSSHStringLength(buffer, blob);
                                    },
                                },
                                signature.backingSignature());
}

std::optional<WireSSHSignature> readSSHSignature(ByteBuffer& buffer)
{
    // readSignature moves the reader past the name and then the body, so this wrapper is what puts
    // it back when either is incomplete or refused.
    return rewindReaderOnFailure(buffer, readSignature);
}

} // namespace wiressh

// Must give equal results for signatures that operator== calls equal, so a field added to one has
// to be considered in the other.
std::size_t std::hash<wiressh::WireSSHSignature>::operator()(const wiressh::WireSSHSignature& signature) const noexcept
{
    wiressh::Hasher hasher;
    signature.hash(hasher);
    return hasher.finalize();
}
