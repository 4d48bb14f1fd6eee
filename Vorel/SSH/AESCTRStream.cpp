/*
 * Wraps an OpenSSL cipher context that is keyed once and then keeps its counter position between
 * process calls. Bytes must therefore pass through in stream order, each exactly once.
 */
#include "SSH/AESCTRStream.h"

#include "SSH/LegacyCipherError.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>

namespace vorel {

namespace {

[[noreturn]] void failCipher() { throw LegacyCipherError::cryptorFailed(ERR_get_error()); }

} // namespace

void AESCTRStream::Free::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

AESCTRStream::AESCTRStream(const evp_cipher_st* cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv)
    : context_(EVP_CIPHER_CTX_new())
{
    if (!context_) failCipher();
    // OpenSSL takes the key and IV as bare pointers without sizes, so short input has to be
    // stopped here.
    if (iv.size() < 16 || key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)))
        throw LegacyCipherError::badKeySize();
    if (EVP_EncryptInit_ex(context_.get(), cipher, nullptr, key.data(), iv.data()) != 1) failCipher();
    EVP_CIPHER_CTX_set_padding(context_.get(), 0);
}

void AESCTRStream::process(std::span<std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        // The library counts in int, so longer spans go through in pieces, the key stream running
        // on between them.
        const int chunk = bytes.size() > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(bytes.size());
        int moved = 0;
        if (EVP_EncryptUpdate(context_.get(), bytes.data(), &moved, bytes.data(), chunk) != 1 || moved != chunk) failCipher();
        bytes = bytes.subspan(static_cast<std::size_t>(chunk));
    }
}

} // namespace vorel
