/*
 * Converts between bytes and base64 text, three bytes to four characters, by gathering each group
 * in a 24-bit number. The decoder looks characters up in a table built at compile time from the
 * encoder's alphabet, so the two cannot disagree.
 */
#include "WireSSH/Wire/Base64.h"

#include <array>

namespace wiressh {

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: 'A' maps to 0 and '/' to 63, while every other character, '=' included,
// maps to -1.
constexpr std::array<std::int8_t, 256> decodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto table = decodeTable();
} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += alphabet[(n >> 6) & 63];
        text += alphabet[n & 63];
    }
    // One or two bytes may remain and are filled up with zero bits. The byte 4D gives "TQ==", and
    // 4D 61 gives "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = bytes[i] << 16;
        if (rest == 2) n |= bytes[i + 1] << 8;
        text += alphabet[(n >> 18) & 63];
        text += alphabet[(n >> 12) & 63];
        text += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text)
{
    // Unpadded text is refused here; empty text passes and decodes to an empty vector, not to
    // nothing.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding only closes the last group, at most two characters, nothing after it.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                // Shifting for padding too keeps the decoded bytes at the top of the 24 bits:
                // "TQ==" yields 4D0000.
                n <<= 6;
                continue;
            }
            if (padding > 0) return std::nullopt;
            // The cast matters where char is signed, since a byte above 127 would otherwise be a
            // negative index.
            const std::int8_t value = table[static_cast<std::uint8_t>(c)];
            if (value < 0) return std::nullopt;
            n = (n << 6) | static_cast<std::uint32_t>(value);
        }
        // The bits a short last group leaves over must be zero: one byte string has one text only.
        if ((padding == 2 && (n & 0xffff) != 0) || (padding == 1 && (n & 0xff) != 0)) return std::nullopt;
        // "TQ==" gives one byte here, while "TR==" has already been refused for its leftover bits,
        // 4D1000.
        bytes.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(n));
    }
    return bytes;
}

} // namespace wiressh
