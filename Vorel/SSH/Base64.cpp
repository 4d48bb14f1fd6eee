/*
 * Converts between bytes and padded Base64 by way of a 24-bit group: three bytes on one side, four
 * 6-bit digits on the other. The decoder uses a table derived from the encoder's alphabet at
 * compile time, so the two agree.
 */
#include "SSH/Base64.h"

#include <array>

namespace vorel::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable()
{
    std::array<std::int8_t, 256> table {};
    // -1 marks characters outside the alphabet; 0 cannot, because it is the value of 'A'.
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

} // namespace

std::string encode(std::span<const std::uint8_t> bytes)
{
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The bytes of "Man" form 0x4D616E, whose digits 19, 22, 5 and 46 give "TWFu".
        std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    // A lone byte fills two digits, the second padded with zero bits: "M" becomes "TQ==".
    if (rest == 1) {
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Takes whole groups without whitespace or line breaks; empty text gives an empty result.
std::optional<std::vector<std::uint8_t>> decodeStrict(std::string_view text)
{
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t padding = 0;
        if (last) {
            // Padding is recognised in the last group alone. Elsewhere '=' reaches the table,
            // which refuses it.
            if (text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t n = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::int8_t value = 0;
            if (j < 4 - padding) {
                value = decodeTable[static_cast<unsigned char>(text[i + j])];
                if (value < 0) return std::nullopt;
            }
            n = (n << 6) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding == 2) {
            // Bits beyond the last byte must be zero, so each byte string has a single accepted
            // spelling: "TQ==" passes, while "TR==" leaves 0x1000 and is refused.
            if ((n & 0xffff) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding == 1) {
            if ((n & 0xff) != 0) return std::nullopt;
            break;
        }
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace vorel::base64
