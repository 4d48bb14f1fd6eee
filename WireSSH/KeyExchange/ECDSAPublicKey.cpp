/*
 * Validates ECDSA public points, verifies signatures against them, and converts signatures between
 * fixed-width r then s and the DER form OpenSSL works with. A key passes its size, format and
 * curve checks while being constructed, so verification does not repeat them. Verifying converts
 * to DER first; signing uses the opposite conversion.
 */
#include "WireSSH/KeyExchange/ECDSAPublicKey.h"

#include "WireSSH/KeyExchange/WireSSHCryptoError.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>

#include <string>

namespace wiressh {

namespace {
struct SigDeleter {
    void operator()(ECDSA_SIG* sig) const noexcept { ECDSA_SIG_free(sig); }
};

} // namespace

ECDSAPublicKey::ECDSAPublicKey(ECCurve curve, ByteView x963Representation)
    : curve_(curve), point_(x963Representation.begin(), x963Representation.end())
{
    const auto info = curveInfo(curve);
    // One format byte and two coordinates: 65 bytes on P-256, 97 on P-384, 133 on P-521. Empty
    // input fails here too, which makes reading point_[0] below valid.
    if (point_.size() != 1 + 2 * info.scalarWidth) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::incorrectKeySize,
               "a " + std::string(info.identifier) + " point has " + std::to_string(1 + 2 * info.scalarWidth) +
                   " bytes, not " + std::to_string(point_.size()));
    }
    if (point_[0] != 0x04) throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, "point is not uncompressed");

    // The parameters point into group and point_ without copying, so both must stay alive and
    // unchanged until EVP_PKEY_fromdata returns.
    std::string group(info.groupName);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group.data(), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point_.data(), point_.size()),
        OSSL_PARAM_construct_end(),
    };
    openssl::PKeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
    }
    key_ = openssl::adopt(key);
    // Covers the point's coordinate range, the curve equation and its order, beyond the length and
    // format byte tested above.
    openssl::PKeyContext check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, "point is not on the curve");
    }
}

bool ECDSAPublicKey::isValidSignature(ByteView fixedWidthSignature, ByteView message) const noexcept
{
    const auto info = curveInfo(curve_);
    // A wrong length counts as an invalid signature, not an error. It also ensures that the
    // halving in ecdsaFixedWidthToDER falls between r and s.
    if (fixedWidthSignature.size() != 2 * info.scalarWidth) return false;
    try {
        const Bytes der = ecdsaFixedWidthToDER(fixedWidthSignature);
        return openssl::verify(key_.get(), info.digestName, der, message);
    } catch (...) {
        // An exception leaving this noexcept function would terminate the process, so a failed
        // conversion or verification is reported as an invalid signature.
        return false;
    }
}

Bytes ecdsaFixedWidthToDER(ByteView fixedWidth)
{
    const std::size_t width = fixedWidth.size() / 2;
    std::unique_ptr<ECDSA_SIG, SigDeleter> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(fixedWidth.data(), static_cast<int>(width), nullptr);
    BIGNUM* s = BN_bin2bn(fixedWidth.data() + width, static_cast<int>(width), nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so every failure frees them
    // by hand. BN_free accepts null, which covers a conversion that failed.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, openssl::lastErrorText());
    }
    // With a null output this call only measures. The second call writes and moves its pointer
    // past the end, hence the separate variable out.
    const int length = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (length <= 0) throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, openssl::lastErrorText());
    Bytes der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_ECDSA_SIG(sig.get(), &out);
    return der;
}

Bytes ecdsaDERToFixedWidth(ByteView der, std::size_t scalarWidth)
{
    const unsigned char* in = der.data();
    std::unique_ptr<ECDSA_SIG, SigDeleter> sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size())));
    if (!sig) throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, openssl::lastErrorText());
    // Both numbers still belong to sig and must not be freed here.
    const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM* s = ECDSA_SIG_get0_s(sig.get());
    Bytes fixed(2 * scalarWidth);
    // Left-pads each number with zeros to the full width: a 31-byte r on P-256 gets one zero byte,
    // so s still starts at offset 32. A number too wide for its half gives a negative result.
    if (BN_bn2binpad(r, fixed.data(), static_cast<int>(scalarWidth)) < 0 ||
        BN_bn2binpad(s, fixed.data() + scalarWidth, static_cast<int>(scalarWidth)) < 0) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, "signature integer wider than the curve");
    }
    return fixed;
}

} // namespace wiressh
