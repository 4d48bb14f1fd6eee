/*
 * Converts bytes to UTF-8 text in one forward pass. The lead byte fixes the length of a sequence
 * and the range of its second byte, and a sequence that breaks these limits turns into one
 * replacement character.
 */
#include "SSH/Utf8Text.h"

namespace vorel {

std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        // C0 and C1 could only begin overlong two-byte forms, so they end in the last branch
        // together with stray continuation bytes and F5 to FF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // E0 80 to E0 9F would encode a value that fits in two bytes.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // F0 below 90 would be overlong, and F4 above 8F would pass U+10FFFF.
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += replacement;
            ++i;
            continue;
        }
        std::size_t taken = 1;
        bool valid = true;
        for (; taken < length; ++taken) {
            if (i + taken >= bytes.size()) {
                valid = false;
                break;
            }
            const std::uint8_t next = bytes[i + taken];
            const std::uint8_t min = taken == 1 ? low : 0x80;
            const std::uint8_t max = taken == 1 ? high : 0xBF;
            if (next < min || next > max) {
                valid = false;
                break;
            }
        }
        if (valid) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), length);
            i += length;
        } else {
            out += replacement;
            // Skips only the bytes accepted so far, so the one that broke the sequence is examined
            // again as a lead: E2 82 41 gives one U+FFFD for two bytes, then "A".
            i += taken;
        }
    }
    return out;
}

} // namespace vorel
