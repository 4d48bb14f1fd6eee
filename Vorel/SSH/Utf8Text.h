#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vorel {

// Text that arrives from a peer or a file as bytes: valid UTF-8 passes
// unchanged, every invalid sequence becomes U+FFFD (one per maximal invalid
// subpart), so the result is always valid UTF-8.
std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes);

} // namespace vorel
