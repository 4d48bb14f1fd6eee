/*
 * Generates an ephemeral key pair on one of four curves and derives a shared secret from it and
 * the peer's public bytes. The constructor makes the key, publicValue gives the bytes to send, and
 * agree turns the received bytes into a checked peer key before it runs the derivation. The curve
 * is fixed at construction because it decides the accepted length, the group name and the hash. A
 * bad peer value and a weak Curve25519 result are reported with errors of their own.
 */
#include "WireSSH/KeyExchange/EVPKeyAgreementPrivateKey.h"

#include "WireSSH/KeyExchange/OpenSSLSupport.h"
#include "WireSSH/Wire/WireSSHCipherError.h"
#include "WireSSH/WireSSHError.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>

namespace wiressh {

namespace {

// Curve25519 has no EC group name in OpenSSL, so callers must branch on it before they pass the
// result on.
const char* groupName(EVPKeyAgreementPrivateKey::Curve curve)
{
    switch (curve) {
    case EVPKeyAgreementPrivateKey::Curve::p256: return "P-256";
    case EVPKeyAgreementPrivateKey::Curve::p384: return "P-384";
    case EVPKeyAgreementPrivateKey::Curve::p521: return "P-521";
    case EVPKeyAgreementPrivateKey::Curve::curve25519: return nullptr;
    }
    return nullptr;
}

// For the NIST curves this is one form byte plus two coordinates: P-256 gives 1 + 2 * 32 = 65, and
// P-521 needs 66 bytes per coordinate, so 1 + 2 * 66 = 133. Curve25519 sends a bare 32-byte value.
std::size_t pointLength(EVPKeyAgreementPrivateKey::Curve curve)
{
    switch (curve) {
    case EVPKeyAgreementPrivateKey::Curve::p256: return 65;
    case EVPKeyAgreementPrivateKey::Curve::p384: return 97;
    case EVPKeyAgreementPrivateKey::Curve::p521: return 133;
    case EVPKeyAgreementPrivateKey::Curve::curve25519: return 32;
    }
    return 0;
}

WireSSHCipherError invalidPeerValue() { return WireSSHCipherError::invalidPublicValue(); }

openssl::OwnedPKey peerKey(EVPKeyAgreementPrivateKey::Curve curve, std::span<const std::uint8_t> value)
{
    // The exact length is checked first, which also makes the read of value[0] below valid for the
    // NIST curves.
    if (value.size() != pointLength(curve)) throw invalidPeerValue();
    if (curve == EVPKeyAgreementPrivateKey::Curve::curve25519) {
        openssl::OwnedPKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, value.data(), value.size()));
        if (!key) throw invalidPeerValue();
        return key;
    }
    // Only the uncompressed point form is allowed on the wire.
    if (value[0] != 0x04) throw invalidPeerValue();
    // The builder keeps pointers to the pushed data until OSSL_PARAM_BLD_to_param copies it, so
    // value has to stay alive up to that call.
    openssl::ParamBuild builder(OSSL_PARAM_BLD_new());
    if (!builder
        || OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName(curve), 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, value.data(), value.size()) != 1) {
        throw WireSSHCipherError::operationFailed("EC parameters");
    }
    openssl::Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    openssl::PKeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    // The peer's bytes are decoded in this step, so a failure is reported as an invalid public
    // value and not as a failed operation.
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw invalidPeerValue();
    }
    openssl::OwnedPKey key(raw);
    openssl::PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // The library confirms that the point is valid for its curve before our private key is used
    // with it.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) throw invalidPeerValue();
    return key;
}

std::vector<std::uint8_t> encodedPublicKey(EVP_PKEY* key)
{
    // The first call asks for the length alone, and the second fills a buffer of that size.
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &length) != 1) {
        throw WireSSHCipherError::operationFailed("public key encoding");
    }
    std::vector<std::uint8_t> bytes(length);
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, bytes.data(), bytes.size(), &length) != 1) {
        throw WireSSHCipherError::operationFailed("public key encoding");
    }
    bytes.resize(length);
    return bytes;
}

} // namespace

void EVPKeyAgreementPrivateKey::PKeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

EVPKeyAgreementPrivateKey::EVPKeyAgreementPrivateKey(Curve curve) : curve_(curve)
{
    // EVP_PKEY_Q_keygen is variadic and takes a curve name for "EC" but none for "X25519", hence
    // the two calls.
    EVP_PKEY* key = curve == Curve::curve25519 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519")
                                               : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", groupName(curve));
    if (!key) throw WireSSHCipherError::operationFailed("key generation");
    key_.reset(key);
}

EVPKeyAgreementPrivateKey::~EVPKeyAgreementPrivateKey() = default;

std::vector<std::uint8_t> EVPKeyAgreementPrivateKey::publicValue() const { return encodedPublicKey(key_.get()); }

ECDHCompatiblePrivateKey::Agreement EVPKeyAgreementPrivateKey::agree(std::span<const std::uint8_t> peerPublicValue) const
{
    openssl::OwnedPKey peer = peerKey(curve_, peerPublicValue);
    openssl::PKeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        throw invalidPeerValue();
    }
    // The size query may report an upper bound, so the buffer is cut to the written length after
    // the real derivation.
    std::size_t length = 0;
    if (EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1) throw WireSSHCipherError::operationFailed("key agreement");
    Agreement agreement;
    agreement.sharedSecret.resize(length);
    if (EVP_PKEY_derive(ctx.get(), agreement.sharedSecret.data(), &length) != 1) {
        // The library refuses an all-zero X25519 result itself.
        if (curve_ == Curve::curve25519) throw WireSSHError::weakSharedSecret("Curve25519");
        throw WireSSHCipherError::operationFailed("key agreement");
    }
    agreement.sharedSecret.resize(length);
    // An all-zero result means that the peer's value forced the secret, whatever our key was. It
    // is refused here even if the derivation itself reported success.
    if (curve_ == Curve::curve25519
        && std::all_of(agreement.sharedSecret.begin(), agreement.sharedSecret.end(), [](std::uint8_t b) { return b == 0; })) {
        throw WireSSHError::weakSharedSecret("Curve25519");
    }
    // The exchange hash takes this encoding as the peer's value, so it has to match the bytes the
    // peer sent.
    agreement.peerPublicValue = encodedPublicKey(peer.get());
    return agreement;
}

// The name selects the digest for both the exchange hash and the key derivation, so the two sides
// must agree on it for each curve.
std::string_view EVPKeyAgreementPrivateKey::hashName() const
{
    switch (curve_) {
    case Curve::p256: return "SHA256";
    case Curve::p384: return "SHA384";
    case Curve::p521: return "SHA512";
    case Curve::curve25519: return "SHA256";
    }
    return "SHA256";
}

} // namespace wiressh
