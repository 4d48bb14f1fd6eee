/*
 * Wraps one signing key in a variant and sends each operation to the alternative it holds. The
 * factories check an ECDSA key's curve before wrapping it, and kind() later reads the curve back
 * from the key, so no separate tag can disagree with it. Signing runs from signPayload through
 * signDigest to the key, and the result carries its algorithm with it. The hardware alternative
 * has a kind and an algorithm name, but asking it for a public key or a signature ends the
 * program.
 */
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"

#include "WireSSH/Overloaded.h"
#include "WireSSH/Precondition.h"

namespace wiressh {

namespace {

// Stands in for a return value in the visitors below. Being noreturn, it lets a lambda declare a
// result type without producing one; the abort keeps that promise should the precondition ever
// return.
[[noreturn]] void noHardwareKeys()
{
    WIRESSH_PRECONDITION(false, "hardware-held keys cannot exist on this platform");
    std::abort();
}
} // namespace

WireSSHPrivateKey WireSSHPrivateKey::initEd25519Key(Ed25519PrivateKey key)
{
    return WireSSHPrivateKey(std::move(key));
}

WireSSHPrivateKey WireSSHPrivateKey::initP256Key(ECDSAPrivateKey key)
{
    // All three curves share the type ECDSAPrivateKey, so the compiler cannot catch a P-384 key
    // passed here; this check does.
    WIRESSH_PRECONDITION(key.curve() == ECCurve::p256, "not a P-256 key");
    return WireSSHPrivateKey(std::move(key));
}

WireSSHPrivateKey WireSSHPrivateKey::initP384Key(ECDSAPrivateKey key)
{
    WIRESSH_PRECONDITION(key.curve() == ECCurve::p384, "not a P-384 key");
    return WireSSHPrivateKey(std::move(key));
}

WireSSHPrivateKey WireSSHPrivateKey::initP521Key(ECDSAPrivateKey key)
{
    WIRESSH_PRECONDITION(key.curve() == ECCurve::p521, "not a P-521 key");
    return WireSSHPrivateKey(std::move(key));
}

WireSSHPrivateKey::Kind WireSSHPrivateKey::kind() const noexcept
{
    return std::visit(detail::Overloaded{
                          [](const Ed25519PrivateKey&) { return Kind::ed25519; },
                          [](const ECDSAPrivateKey& key) {
                              switch (key.curve()) {
                              case ECCurve::p256: return Kind::ecdsaP256;
                              case ECCurve::p384: return Kind::ecdsaP384;
                              case ECCurve::p521: return Kind::ecdsaP521;
                              }
                              // Reached only if the curve is none of the three cases above.
                              return Kind::ecdsaP256;
                          },
                          [](const SecureEnclaveP256Key&) { return Kind::secureEnclaveP256; },
                      },
                      backing_);
}

WireSSHPublicKey WireSSHPrivateKey::publicKey() const
{
    return std::visit(detail::Overloaded{
                          [](const Ed25519PrivateKey& key) { return WireSSHPublicKey(key.publicKey()); },
                          [](const ECDSAPrivateKey& key) { return WireSSHPublicKey(key.publicKey()); },
                          [](const SecureEnclaveP256Key&) -> WireSSHPublicKey { noHardwareKeys(); },
                      },
                      backing_);
}

std::vector<std::string> WireSSHPrivateKey::hostKeyAlgorithms() const
{
    // Both P-256 kinds give the same name, since the wire format does not tell where a key is
    // held.
    switch (kind()) {
    case Kind::ed25519: return {"ssh-ed25519"};
    case Kind::ecdsaP256:
    case Kind::secureEnclaveP256: return {"ecdsa-sha2-nistp256"};
    case Kind::ecdsaP384: return {"ecdsa-sha2-nistp384"};
    case Kind::ecdsaP521: return {"ecdsa-sha2-nistp521"};
    }
    return {};
}

WireSSHSignature WireSSHPrivateKey::signDigest(ByteView digest) const
{
    // The Ed25519 result is passed on as raw bytes, while the ECDSA result takes the key's curve
    // along, because WireSSHSignature::ecdsa checks the width against it and a verifier compares
    // it with its own.
    return std::visit(detail::Overloaded{
                          [&](const Ed25519PrivateKey& key) { return WireSSHSignature::ed25519(ByteView(key.signature(digest))); },
                          [&](const ECDSAPrivateKey& key) { return WireSSHSignature::ecdsa(key.curve(), key.signature(digest)); },
                          [](const SecureEnclaveP256Key&) -> WireSSHSignature { noHardwareKeys(); },
                      },
                      backing_);
}

WireSSHSignature WireSSHPrivateKey::signPayload(const ByteBuffer& payload) const
{
    return signDigest(payload.readableView());
}

} // namespace wiressh
