#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct evp_cipher_ctx_st;
struct evp_cipher_st;

namespace vorel {

// One running AES-CTR key stream: the 16-byte IV is a 128-bit big-endian
// counter, and consecutive calls continue where the last one stopped, also in
// the middle of a block. Counter mode is its own inverse, so both directions
// use it the same way.
class AESCTRStream {
public:
    // Throws LegacyCipherError::cryptorFailed when the library refuses the key.
    AESCTRStream(const evp_cipher_st* cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);

    // Runs the bytes through the key stream in place.
    void process(std::span<std::uint8_t> bytes);

private:
    struct Free {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, Free> context_;
};

} // namespace vorel
