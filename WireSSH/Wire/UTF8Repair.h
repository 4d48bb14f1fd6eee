#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wiressh {

// Decodes bytes as UTF-8 and returns valid UTF-8 text: every invalid or
// truncated sequence (each maximal ill-formed part) becomes U+FFFD. Peers send
// text we must show, never reject, so decoding cannot fail.
std::string decodeUTF8Repairing(std::span<const std::uint8_t> bytes);

} // namespace wiressh
