#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorel {

// The HMACs that go with AES-CTR: SSH name, MAC bytes per packet (the full
// HMAC, never truncated), key bytes, and the crypto library's digest name.
template <const char* Name, const char* Digest, std::size_t Length>
struct HMACSpec {
    static std::string name() { return Name; }
    static constexpr std::size_t macLength = Length;
    static constexpr std::size_t keySize = Length;
    static const char* digest() { return Digest; }

    static std::vector<std::uint8_t> authenticate(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key);
    // Constant-time comparison with the HMAC of the data.
    static bool verify(std::span<const std::uint8_t> mac, std::span<const std::uint8_t> data,
                       std::span<const std::uint8_t> key);
};

inline constexpr char hmacSHA1Name[] = "hmac-sha1";
inline constexpr char hmacSHA256Name[] = "hmac-sha2-256";
inline constexpr char hmacSHA512Name[] = "hmac-sha2-512";
inline constexpr char sha1Digest[] = "SHA1";
inline constexpr char sha256Digest[] = "SHA256";
inline constexpr char sha512Digest[] = "SHA512";

using HMACSHA1Spec = HMACSpec<hmacSHA1Name, sha1Digest, 20>;
using HMACSHA256Spec = HMACSpec<hmacSHA256Name, sha256Digest, 32>;
using HMACSHA512Spec = HMACSpec<hmacSHA512Name, sha512Digest, 64>;

} // namespace vorel
