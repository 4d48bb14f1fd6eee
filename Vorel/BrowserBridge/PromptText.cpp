/*
 * Filters a string by Unicode category and then limits its length.
 */
#include "BrowserBridge/PromptText.h"

namespace vorel {

QString promptText(const QString& value, int maxLength)
{
    QString shown;
    shown.reserve(value.size());
    for (const QChar c : value) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            continue;
        shown.append(c);
    }
    if (shown.size() > maxLength) {
        // One place is kept for the ellipsis: 100 characters with a limit of 80 become 79 and "…",
        // or 78 and "…" when the cut would split a pair.
        shown.truncate(maxLength - 1);
        // Never end on half of a surrogate pair.
        if (!shown.isEmpty() && shown.back().isHighSurrogate()) shown.chop(1);
        shown.append(QChar(0x2026));
    }
    return shown;
}

} // namespace vorel
