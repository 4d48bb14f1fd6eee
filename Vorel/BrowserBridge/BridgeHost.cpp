/*
 * Reduces an address to its host by cutting text away in a fixed order, each step working on what
 * the one before left.
 */
#include "BrowserBridge/BridgeHost.h"

namespace vorel {

std::optional<QString> normalizedHost(const QString& address)
{
    QString text = address.trimmed().toLower();
    if (const qsizetype scheme = text.indexOf(QStringLiteral("://")); scheme >= 0) text = text.mid(scheme + 3);
    // The path goes before the user information, so an "@" inside a path is not taken for the end
    // of a user name.
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0) text.truncate(slash);
    if (const qsizetype at = text.lastIndexOf(QLatin1Char('@')); at >= 0) text = text.mid(at + 1);
    // A bracketed IPv6 host keeps its inner colons: "[::1]:8080" becomes "[::1]".
    if (const qsizetype bracket = text.lastIndexOf(QLatin1Char(']')); bracket >= 0) {
        text.truncate(bracket + 1);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        text.truncate(colon);
    }
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace vorel
