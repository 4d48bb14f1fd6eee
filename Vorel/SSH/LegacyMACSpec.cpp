/*
 * Makes a new HMACContext for every call, so no state is kept between calls and the key is set up
 * each time.
 */
#include "SSH/LegacyMACSpec.h"

#include "SSH/HMACContext.h"

namespace vorel {
template <const char* Name, const char* Digest, std::size_t Length>
std::vector<std::uint8_t> HMACSpec<Name, Digest, Length>::authenticate(std::span<const std::uint8_t> data,
                                                                       std::span<const std::uint8_t> key)
{
    return HMACContext(Digest, key).compute(data);
}

template <const char* Name, const char* Digest, std::size_t Length>
bool HMACSpec<Name, Digest, Length>::verify(std::span<const std::uint8_t> mac, std::span<const std::uint8_t> data,
                                            std::span<const std::uint8_t> key)
{
    // The full length is required: a MAC cut to 12 bytes fails against SHA-1's 20.
    return HMACContext(Digest, key).verify(mac, data);
}

// The member bodies are visible only here, so a further digest needs its own line or its users
// will not link.
template struct HMACSpec<hmacSHA1Name, sha1Digest, 20>;
template struct HMACSpec<hmacSHA256Name, sha256Digest, 32>;
template struct HMACSpec<hmacSHA512Name, sha512Digest, 64>;

} // namespace vorel
