#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace wiressh {

// Owned bytes: key material, signatures, digests.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

} // namespace wiressh
