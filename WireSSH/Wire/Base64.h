#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wiressh {

// Standard base64 (RFC 4648 alphabet) with "=" padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict decoding: padded, a multiple of 4 characters, no whitespace or other
// characters, "=" only filling the last one or two places, and the bits that
// filling leaves over zero. Nothing when the text is not such base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace wiressh
