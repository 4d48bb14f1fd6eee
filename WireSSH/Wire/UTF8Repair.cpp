/*
 * Walks the bytes once, copying well-formed sequences unchanged and writing one U+FFFD for each
 * ill-formed part. The lead byte decides how many continuation bytes must follow and which range
 * the first of them may take.
 */
#include "WireSSH/Wire/UTF8Repair.h"

namespace wiressh {

std::string decodeUTF8Repairing(std::span<const std::uint8_t> bytes)
{
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string text;
    // Only a first estimate, since one bad byte grows into the three bytes of U+FFFD.
    text.reserve(bytes.size());
    const std::size_t count = bytes.size();
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        int needed = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead == 0xE0) {
            // A second byte below 0xA0 would be an overlong form of a character that fits in two
            // bytes; 0xF0 has the same kind of limit below.
            needed = 2, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            needed = 2;
        } else if (lead == 0xED) {
            needed = 2, high = 0x9F; // no surrogates
        } else if (lead == 0xF0) {
            needed = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            needed = 3;
        } else if (lead == 0xF4) {
            needed = 3, high = 0x8F; // nothing above U+10FFFF
        } else {
            text.append(replacement);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        int seen = 0;
        while (seen < needed && next < count && bytes[next] >= low && bytes[next] <= high) {
            ++next;
            ++seen;
            // The narrowed range applies to the first continuation byte alone.
            low = 0x80;
            high = 0xBF;
        }
        if (seen == needed) {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), next - i);
        } else {
            text.append(replacement);
        }
        // The byte that broke a sequence is looked at again as a lead: E2 82 41 gives one U+FFFD
        // and then the letter A.
        i = next;
    }
    return text;
}

} // namespace wiressh
