#pragma once

#include <cstddef>
#include <string>

struct evp_cipher_st;

namespace vorel {

// The AES-CTR ciphers: SSH name, key bytes, and the crypto library's cipher.
struct AES128CTRSpec {
    static std::string name() { return "aes128-ctr"; }
    static constexpr std::size_t keySize = 16;
    static const evp_cipher_st* cipher();
};

struct AES192CTRSpec {
    static std::string name() { return "aes192-ctr"; }
    static constexpr std::size_t keySize = 24;
    static const evp_cipher_st* cipher();
};

struct AES256CTRSpec {
    static std::string name() { return "aes256-ctr"; }
    static constexpr std::size_t keySize = 32;
    static const evp_cipher_st* cipher();
};

} // namespace vorel
