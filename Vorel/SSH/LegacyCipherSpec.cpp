/*
 * Returns the library's own constant cipher objects, which callers must not free.
 */
#include "SSH/LegacyCipherSpec.h"

#include <openssl/evp.h>

namespace vorel {

const evp_cipher_st* AES128CTRSpec::cipher() { return EVP_aes_128_ctr(); }
const evp_cipher_st* AES192CTRSpec::cipher() { return EVP_aes_192_ctr(); }
const evp_cipher_st* AES256CTRSpec::cipher() { return EVP_aes_256_ctr(); }

} // namespace vorel
