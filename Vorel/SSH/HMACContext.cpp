#include "SSH/HMACContext.h"

#include "SSH/LegacyCipherError.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace vorel {

namespace {

[[noreturn]] void failMac() { throw LegacyCipherError::cryptorFailed(ERR_get_error()); }

EVP_MAC* hmacAlgorithm()
{
    // Fetched once per process; the library keeps it for the process's life.
    static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    return algorithm;
}

} // namespace

void HMACContext::Free::operator()(evp_mac_ctx_st* context) const { EVP_MAC_CTX_free(context); }

HMACContext::HMACContext(const char* digest, std::span<const std::uint8_t> key)
{
    if (!hmacAlgorithm()) failMac();
    context_.reset(EVP_MAC_CTX_new(hmacAlgorithm()));
    if (!context_) failMac();
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key is still a key for HMAC; the library wants a pointer, though.
    static const std::uint8_t noKey = 0;
    if (EVP_MAC_init(context_.get(), key.empty() ? &noKey : key.data(), key.size(), parameters) != 1) failMac();
}

std::vector<std::uint8_t> HMACContext::compute(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second)
{
    // Re-initialising without a key starts a new MAC under the same key.
    if (EVP_MAC_init(context_.get(), nullptr, 0, nullptr) != 1) failMac();
    if (EVP_MAC_update(context_.get(), first.data(), first.size()) != 1) failMac();
    if (!second.empty() && EVP_MAC_update(context_.get(), second.data(), second.size()) != 1) failMac();
    std::vector<std::uint8_t> mac(EVP_MAC_CTX_get_mac_size(context_.get()));
    std::size_t length = 0;
    if (EVP_MAC_final(context_.get(), mac.data(), &length, mac.size()) != 1) failMac();
    mac.resize(length);
    return mac;
}

bool HMACContext::verify(std::span<const std::uint8_t> mac, std::span<const std::uint8_t> first,
                         std::span<const std::uint8_t> second)
{
    const std::vector<std::uint8_t> expected = compute(first, second);
    return mac.size() == expected.size() && CRYPTO_memcmp(mac.data(), expected.data(), mac.size()) == 0;
}

} // namespace vorel
