#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::base64 {

// Standard alphabet ("+" and "/"), "=" filling, no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);

// Strict decoding: the length must be a multiple of four, every character must
// be in the alphabet, "=" may only fill the last one or two places, and the
// bits it leaves over must be zero. Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> decodeStrict(std::string_view text);

} // namespace vorel::base64
