/*
 * Looks up English sentences in Qt's translations and fills the values into the translated text,
 * not the English, so a translation may reorder its placeholders.
 */
#include "SSH/LocalizedText.h"

#include <QCoreApplication>

#include <vector>

namespace vorel {

std::string localizedText(const char* english)
{
    return QCoreApplication::translate("Vorel", english).toStdString();
}

std::string localizedText(const char* english, std::initializer_list<std::string_view> values)
{
    const std::string text = localizedText(english);
    const std::vector<std::string_view> arguments(values);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(text[i + 1] - '1');
            // With two values, "%2" gives index 1 and is replaced, while "%3" gives index 2 and is
            // copied as written.
            if (index < arguments.size()) {
                out += arguments[index];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace vorel
