/*
 * Builds ECDSA signing keys, either freshly generated or from a stored scalar and point, and signs
 * with them through OpenSSL. Both routes leave an OpenSSL key pair in key_ and its public half in
 * publicKey_, whose constructor validates the point. The curve is kept only in the public half,
 * and signature() takes its digest and width from there.
 */
#include "WireSSH/KeyExchange/ECDSAPrivateKey.h"

#include "WireSSH/KeyExchange/WireSSHCryptoError.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <string>

namespace wiressh {

namespace {
Bytes publicPoint(EVP_PKEY* key)
{
    // Sized for the largest curve, P-521: one format byte and two 66-byte coordinates, 133 in all.
    // A P-256 point fills 65 and the resize cuts the rest.
    Bytes point(1 + 2 * 66);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &length) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
    }
    point.resize(length);
    return point;
}
} // namespace

// Does not check that the halves match; generate() passes two views of the same key.
ECDSAPrivateKey::ECDSAPrivateKey(openssl::PKey key, ECDSAPublicKey publicKey)
    : key_(std::move(key)), publicKey_(std::move(publicKey))
{
}

ECDSAPrivateKey ECDSAPrivateKey::generate(ECCurve curve)
{
    const std::string group(curveInfo(curve).groupName);
    EVP_PKEY* raw = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group.c_str());
    if (!raw) throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, openssl::lastErrorText());
    // Ownership is taken before publicPoint, which can throw.
    auto key = openssl::adopt(raw);
    ECDSAPublicKey publicKey(curve, publicPoint(raw));
    return ECDSAPrivateKey(std::move(key), std::move(publicKey));
}

ECDSAPrivateKey::ECDSAPrivateKey(ECCurve curve, ByteView scalar, ByteView x963PublicPoint)
    : publicKey_(curve, x963PublicPoint)
{
    const auto info = curveInfo(curve);
    // The extra byte leaves room for a leading zero, which does not change the number: on P-256,
    // 33 bytes pass and 34 are refused.
    if (scalar.empty() || scalar.size() > info.scalarWidth + 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::incorrectKeySize, "private scalar of " + std::to_string(scalar.size()) +
                                                                    " bytes on " + std::string(info.identifier));
    }
    const std::string group(info.groupName);
    openssl::BigNumber secret(BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
    openssl::ParamBuild build(OSSL_PARAM_BLD_new());
    const Bytes& point = publicKey_.x963Representation();
    if (!secret || !build ||
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group.c_str(), 0) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
    }
    // The builder refers to group, secret and point until this call copies them, so all three must
    // still be alive here.
    openssl::Params params(OSSL_PARAM_BLD_to_param(build.get()));
    openssl::PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
    }
    key_ = openssl::adopt(raw);
    // Loading the parts does not prove that they belong together; this check derives the point
    // from the scalar and compares.
    openssl::PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, raw, nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::mismatchedKeyPair, "private scalar does not match the public point");
    }
}

Bytes ECDSAPrivateKey::signature(ByteView message) const
{
    const auto info = curveInfo(curve());
    // OpenSSL signs into DER, whose length varies; the result here is always two scalar widths,
    // such as 64 bytes on P-256 and 132 on P-521.
    return ecdsaDERToFixedWidth(openssl::sign(key_.get(), info.digestName, message), info.scalarWidth);
}

} // namespace wiressh
