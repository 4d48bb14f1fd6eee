/*
 * Wraps the OpenSSL calls for hashing, signing and verifying so that handles are released on every
 * path. Signing and hashing throw with the library's error text, whereas verification answers
 * false and clears the error queue. An empty digest name stands for a key type that takes no
 * separate digest.
 */
#include "WireSSH/KeyExchange/OpenSSLSupport.h"

#include "WireSSH/KeyExchange/WireSSHCryptoError.h"

#include <openssl/err.h>

#include <string>

namespace wiressh::openssl {

namespace {
using MDContext = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using MD = Owned<EVP_MD, EVP_MD_free>;

MD fetchDigest(std::string_view name)
{
    // A null result has two meanings, no digest wanted or digest not found, so verify and sign
    // test the name as well.
    if (name.empty()) return nullptr;
    return MD(EVP_MD_fetch(nullptr, std::string(name).c_str(), nullptr));
}
} // namespace

// The deleter is given explicitly because EVP_PKEY is an opaque type that shared_ptr could not
// delete by itself.
PKey adopt(EVP_PKEY* key)
{
    return PKey(key, EVP_PKEY_free);
}

std::string lastErrorText()
{
    // Takes one code from this thread's error queue and drops the rest, so old entries do not show
    // up in the text of a later failure.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown failure";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

Bytes digest(std::string_view digestName, ByteView bytes)
{
    MD md = fetchDigest(digestName);
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (!md || EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md.get(), nullptr) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, lastErrorText());
    }
    out.resize(length);
    return out;
}

bool verify(EVP_PKEY* key, std::string_view digestName, ByteView signature, ByteView message) noexcept
{
    MDContext context(EVP_MD_CTX_new());
    MD md = fetchDigest(digestName);
    const bool ready = context && (digestName.empty() || md) &&
        EVP_DigestVerifyInit(context.get(), nullptr, md.get(), nullptr, key) == 1;
    // EVP_DigestVerify can return 0 or a negative number on failure, so the result is compared
    // with 1 and not used as a truth value.
    const bool valid = ready &&
        EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
    ERR_clear_error();
    return valid;
}

Bytes sign(EVP_PKEY* key, std::string_view digestName, ByteView message)
{
    MDContext context(EVP_MD_CTX_new());
    MD md = fetchDigest(digestName);
    // The first EVP_DigestSign call, with a null output, reports the largest possible size.
    std::size_t length = 0;
    if (!context || (!digestName.empty() && !md) ||
        EVP_DigestSignInit(context.get(), nullptr, md.get(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, lastErrorText());
    }
    Bytes signature(length);
    if (EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::signingFailed, lastErrorText());
    }
    // A DER-encoded ECDSA signature varies in length: P-256 reserves 72 bytes but may write 70,
    // and the spare bytes must not remain.
    signature.resize(length);
    return signature;
}

} // namespace wiressh::openssl
