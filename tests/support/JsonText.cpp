/*
 * Writes JSON strings and flat lists of strings, with jsonQuoted() escaping each item that
 * jsonList() joins.
 */
#include "support/JsonText.h"

#include <cstdio>

namespace vorel::test {

std::string jsonQuoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string jsonList(const std::vector<std::string>& items)
{
    std::string out = "[";
    // A length above 1 means an item already follows the bracket.
    for (const auto& item : items) out += (out.size() > 1 ? "," : "") + jsonQuoted(item);
    return out + "]";
}

} // namespace vorel::test
