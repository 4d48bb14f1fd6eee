#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/ECCurve.h"
#include "WireSSH/KeyExchange/VorelRSAAlgorithm.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace wiressh {

using vorel::net::ByteBuffer;
class Hasher;

// A signature: the server's over the exchange hash, ours in public-key user
// authentication, or a certificate authority's. Immutable.
class WireSSHSignature {
public:
    enum class Kind { vorelRSA, ed25519, ecdsaP256, ecdsaP384, ecdsaP521 };

    struct RSASignature {
        VorelRSAAlgorithm algorithm;
        Bytes bytes; // as received
    };
    struct Ed25519Signature {
        // A slice of the received buffer when read (no copy), own bytes when
        // made by signing; either way only the readable bytes count.
        ByteBuffer rawBytes;
    };
    struct ECDSASignature {
        ECCurve curve;
        Bytes fixedWidth; // r then s, each the curve's scalar width
    };
    using BackingSignature = std::variant<RSASignature, Ed25519Signature, ECDSASignature>;

    static WireSSHSignature rsa(VorelRSAAlgorithm algorithm, Bytes bytes);
    static WireSSHSignature ed25519(ByteBuffer rawBytes);
    static WireSSHSignature ed25519(ByteView rawBytes);
    // `fixedWidth` must be twice the curve's scalar width.
    static WireSSHSignature ecdsa(ECCurve curve, Bytes fixedWidth);

    Kind kind() const noexcept;
    const BackingSignature& backingSignature() const noexcept { return backing_; }
    // The algorithm name on the wire.
    std::string_view algorithmName() const noexcept;
    // The signature bytes a verifier checks (fixed-width form for ECDSA).
    ByteView signatureBytes() const noexcept;

    std::string description() const;
    void hash(Hasher& hasher) const;
    friend bool operator==(const WireSSHSignature& a, const WireSSHSignature& b) noexcept;

private:
    explicit WireSSHSignature(BackingSignature backing) : backing_(std::move(backing)) {}
    BackingSignature backing_;
};

std::size_t writeSSHSignature(ByteBuffer& buffer, const WireSSHSignature& signature);

// Nothing (with nothing consumed) when the bytes run out; WireSSHError
// unknownSignature for a name it does not know, invalidSSHMessage for an
// ECDSA integer wider than its curve.
std::optional<WireSSHSignature> readSSHSignature(ByteBuffer& buffer);

} // namespace wiressh

template <>
struct std::hash<wiressh::WireSSHSignature> {
    std::size_t operator()(const wiressh::WireSSHSignature& signature) const noexcept;
};
