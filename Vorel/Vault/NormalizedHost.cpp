#include "Vault/NormalizedHost.h"

#include <QHostAddress>
#include <QUrl>

namespace vorel {

namespace {

bool isHostNameLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63) return false;
    if (label.front() == u'-' || label.back() == u'-') return false;
    for (const QChar c : label)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')) return false;
    return true;
}

bool isAllDigitsAndDots(QStringView text)
{
    for (const QChar c : text)
        if (!(c.isDigit() || c == u'.')) return false;
    return true;
}

bool isValidHost(const QString& host)
{
    if (host.startsWith(u'[')) {
        if (!host.endsWith(u']')) return false;
        QHostAddress address;
        return address.setAddress(host.mid(1, host.size() - 2))
               && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    if (host.size() > 253) return false;
    // Numbers and dots only can only be an IPv4 address, never a name.
    if (isAllDigitsAndDots(host)) {
        QHostAddress address;
        return address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol;
    }
    for (const QStringView label : QStringView(host).split(u'.'))
        if (!isHostNameLabel(label)) return false;
    return true;
}

// A URL scheme: a letter, then letters, digits, "+", "-" or ".". Nothing
// else may stand before "://", so a "://" after a path, query or fragment
// has begun ("evil.example/x://bank.example") names no scheme.
bool isSchemeName(QStringView text)
{
    if (text.isEmpty() || !(text.front() >= u'a' && text.front() <= u'z')) return false;
    for (const QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.')) return false;
    return true;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7F) return false;
    return true;
}

} // namespace

std::optional<QString> normalizedHost(const QString& address)
{
    QString text = address.trimmed().toLower();
    if (text.isEmpty()) return std::nullopt;

    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme >= 0 && isSchemeName(QStringView(text).left(scheme))) text = text.mid(scheme + 3);

    // The authority ends where a path, query or fragment begins; a browser
    // also reads "\" as a path separator. Cutting here before looking for "@"
    // keeps "evil.example?@bank.example" from naming bank.example.
    qsizetype end = text.size();
    for (const QChar stop : {u'/', u'?', u'#', u'\\'}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0 && at < end) end = at;
    }
    text.truncate(end);

    const qsizetype user = text.lastIndexOf(u'@');
    if (user >= 0) text = text.mid(user + 1);

    const qsizetype bracket = text.lastIndexOf(u']');
    if (bracket >= 0) {
        const qsizetype colon = text.indexOf(u':', bracket);
        if (colon >= 0) text.truncate(colon);
    } else {
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon >= 0) text.truncate(colon);
    }

    if (text.endsWith(u'.')) text.chop(1);
    if (text.isEmpty()) return std::nullopt;

    if (!isAscii(text)) {
        const QByteArray ace = QUrl::toAce(text);
        if (ace.isEmpty()) return std::nullopt;
        text = QString::fromLatin1(ace).toLower();
    }
    if (!isValidHost(text)) return std::nullopt;
    return text;
}

} // namespace vorel
