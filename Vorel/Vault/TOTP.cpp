#include "Vault/TOTP.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

#include <cmath>
#include <cstring>

namespace vorel::TOTP {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// One query parameter of a link: its name in lower case, and its decoded
// value, or nothing when the parameter has no "=".
struct LinkParameter {
    QString name;
    std::optional<QString> value;
};

// An "otpauth://" link: its type (the part after "otpauth://", "totp" for
// time-based codes, in lower case) and its query parameters in order.
struct Link {
    QString type;
    QList<LinkParameter> parameters;
};

// Nothing for a bare seed or a link without a query. The query is walked by
// hand: QUrlQuery would not tell a parameter without "=" (no value) from an
// empty one.
std::optional<Link> parseLink(const QString& trimmed)
{
    if (!trimmed.toLower().startsWith(QLatin1String("otpauth://"))) return std::nullopt;
    const QUrl url(trimmed);
    if (!url.isValid() || !url.hasQuery()) return std::nullopt;
    Link link;
    link.type = url.host().toLower();
    QList<LinkParameter>& parameters = link.parameters;
    for (const QString& pair : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        LinkParameter parameter;
        parameter.name = QUrl::fromPercentEncoding(pair.left(equals < 0 ? pair.size() : equals).toUtf8()).toLower();
        if (equals >= 0) parameter.value = QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8());
        parameters.append(std::move(parameter));
    }
    return link;
}

bool isNumber(const QString& text, int expected)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number == expected;
}

} // namespace

QString secret(const QString& setupKey)
{
    const QString trimmed = setupKey.trimmed();
    const auto link = parseLink(trimmed);
    if (!link) return trimmed;
    for (const LinkParameter& parameter : link->parameters) {
        if (parameter.name != QLatin1String("secret")) continue;
        return parameter.value.value_or(trimmed);
    }
    return trimmed;
}

std::optional<UnhonouredParameter> unhonouredParameter(const QString& setupKey, int digits, int period)
{
    using Name = UnhonouredParameter::Name;
    const auto link = parseLink(setupKey.trimmed());
    if (!link) return std::nullopt;
    // A counter-based ("hotp") link, or any other type, expects codes that
    // follow a counter the site keeps, not the clock.
    if (link->type != QLatin1String("totp")) return UnhonouredParameter{Name::type, link->type};
    // Every occurrence counts: a link that names two values is not read one way
    // here and another way by the site.
    for (const LinkParameter& parameter : link->parameters) {
        if (!parameter.value || parameter.value->isEmpty()) continue;
        const QString& value = *parameter.value;
        if (parameter.name == QLatin1String("digits") && !isNumber(value, digits)) return UnhonouredParameter{Name::digits, value};
        if (parameter.name == QLatin1String("period") && !isNumber(value, period)) return UnhonouredParameter{Name::period, value};
        if (parameter.name == QLatin1String("algorithm") && value.toUpper() != QLatin1String("SHA1"))
            return UnhonouredParameter{Name::algorithm, value};
    }
    return std::nullopt;
}

std::optional<QByteArray> base32Decode(const QString& seed)
{
    QByteArray bytes;
    quint64 buffer = 0;
    int pending = 0;
    for (const QChar c : seed.toUpper()) {
        if (c == u'=' || c == u' ' || c == u'-') continue;
        const char* found = c.unicode() < 128 && c.unicode() != 0 ? std::strchr(alphabet, char(c.unicode())) : nullptr;
        if (!found) return std::nullopt;
        buffer = (buffer << 5) | quint64(found - alphabet);
        pending += 5;
        if (pending >= 8) {
            pending -= 8;
            bytes.append(char((buffer >> pending) & 0xFF));
        }
        buffer &= (quint64(1) << pending) - 1; // only the pending bits matter
    }
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

std::optional<Code> code(const QString& setupKey, const QDateTime& at, int digits, int period)
{
    if (digits < 1 || digits > 18 || period < 1) return std::nullopt;
    if (unhonouredParameter(setupKey, digits, period)) return std::nullopt;
    const auto key = base32Decode(secret(setupKey));
    if (!key) return std::nullopt;
    const double t = double(at.toMSecsSinceEpoch()) / 1000.0;
    if (t < 0) return std::nullopt;
    const auto counter = quint64(std::floor(t / period));
    QByteArray message(8, '\0');
    for (int i = 0; i < 8; ++i) message[7 - i] = char((counter >> (8 * i)) & 0xFF);
    const QByteArray mac = QMessageAuthenticationCode::hash(message, *key, QCryptographicHash::Sha1);
    const int offset = mac.at(19) & 0x0F;
    const auto byte = [&](int i) { return quint32(quint8(mac.at(offset + i))); };
    const quint32 value = ((byte(0) & 0x7F) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    quint64 modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    Code result;
    result.digits = QStringLiteral("%1").arg(quint64(value) % modulus, digits, 10, QLatin1Char('0'));
    result.secondsRemaining = period - int(qint64(t) % period);
    result.period = period;
    return result;
}

} // namespace vorel::TOTP
