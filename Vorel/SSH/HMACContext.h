#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct evp_mac_ctx_st;

namespace vorel {

// HMAC with one digest and one key, kept ready for one MAC per packet.
class HMACContext {
public:
    // `digest` is the crypto library's digest name ("SHA256", ...). Throws
    // LegacyCipherError::cryptorFailed when the library refuses it.
    HMACContext(const char* digest, std::span<const std::uint8_t> key);

    // The full-length HMAC of the concatenated parts.
    std::vector<std::uint8_t> compute(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second = {});
    // Compares in constant time, so a forger learns nothing from how long the
    // comparison took.
    bool verify(std::span<const std::uint8_t> mac, std::span<const std::uint8_t> first,
                std::span<const std::uint8_t> second = {});

private:
    struct Free {
        void operator()(evp_mac_ctx_st* context) const;
    };
    std::unique_ptr<evp_mac_ctx_st, Free> context_;
};

} // namespace vorel
