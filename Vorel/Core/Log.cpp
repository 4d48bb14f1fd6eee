/*
 * Writes each message to one Qt logging category at info level, behind the text of its tag.
 */
#include "Core/Log.h"

Q_LOGGING_CATEGORY(lcVorel, "vorel")

namespace vorel::log {

QString tagText(Tag tag)
{
    switch (tag) {
    case Tag::vorel: return QStringLiteral("[Vorel]");
    case Tag::rdp: return QStringLiteral("[Vorel RDP]");
    case Tag::browserBridge: return QStringLiteral("[BrowserBridge]");
    case Tag::whatsNew: return QStringLiteral("[Vorel yenilikler]");
    }
    // Reached only by a value outside the enum.
    return QStringLiteral("[Vorel]");
}

void write(Tag tag, const QString& text)
{
    qCInfo(lcVorel).noquote() << tagText(tag) << text;
}

} // namespace vorel::log
