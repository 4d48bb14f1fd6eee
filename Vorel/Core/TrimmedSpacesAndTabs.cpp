/*
 * Moves two indexes inwards past blanks and returns the slice between them; in an all-blank text
 * they meet, giving an empty result.
 */
#include "Core/TrimmedSpacesAndTabs.h"

namespace vorel {

QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

} // namespace vorel
