/*
 * Encodes and parses JSON documents and reads typed members from objects, reporting bad input by
 * throwing JsonDecodeError. Each optional reader looks its key up through one helper that treats
 * missing and null alike, then checks the type before converting. The required readers run the
 * matching optional reader and turn an empty result into an error. Dates and UUIDs have decoders
 * for bare values, which the keyed readers wrap so that the error names the key.
 */
#include "Core/JsonCoders.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace vorel::json {

namespace {

// 2001-01-01T00:00:00Z, the epoch of numeric dates.
constexpr qint64 referenceDateUnixSeconds = 978307200;

// The noreturn mark lets optionalUuid and optionalDate end in a catch block without returning a
// value.
[[noreturn]] void fail(const QString& key, const char* expected)
{
    throw JsonDecodeError(QStringLiteral("\"%1\": expected %2").arg(key, QLatin1String(expected)));
}

// The caller supplies the slot because object.value returns a temporary; the returned pointer is
// valid only as long as that slot lives.
const QJsonValue* present(const QJsonObject& object, const QString& key, QJsonValue& slot)
{
    slot = object.value(key);
    if (slot.isUndefined() || slot.isNull()) return nullptr;
    return &slot;
}

template <typename T, typename Reader>
T required(const QJsonObject& object, const QString& key, Reader reader)
{
    // A value of the wrong type throws inside the reader, so an empty result here can only mean
    // missing or null.
    auto value = reader(object, key);
    if (!value) throw JsonDecodeError(QStringLiteral("\"%1\": missing").arg(key));
    return *value;
}

} // namespace

QByteArray encode(const QJsonObject& object)
{
    // QJsonObject holds its members in key order, so no sorting step is needed.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray encode(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray encodeCompact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonDocument parse(const QByteArray& bytes)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw JsonDecodeError(QStringLiteral("not JSON: %1 at %2").arg(error.errorString()).arg(error.offset));
    return document;
}

QJsonValue encodeDate(const QDateTime& date, DateForm form)
{
    // Milliseconds survive as a fraction: 2001-01-01T00:00:01.500Z is 978307201.5 Unix seconds and
    // gives 1.5.
    if (form == DateForm::referenceSeconds)
        return double(date.toMSecsSinceEpoch()) / 1000.0 - double(referenceDateUnixSeconds);
    // The conversion to UTC must come before the "Z" is added, or a local time would be labelled
    // as UTC. Milliseconds are cut off, not rounded.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QDateTime decodeDate(const QJsonValue& value, DateForm form)
{
    if (form == DateForm::referenceSeconds) {
        if (!value.isDouble()) throw JsonDecodeError(QStringLiteral("expected a numeric date"));
        const double seconds = value.toDouble();
        // The limit keeps the multiplication below in range: 1e13 seconds is about 1e16
        // milliseconds, far under the qint64 maximum of about 9.2e18.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
            throw JsonDecodeError(QStringLiteral("numeric date out of range"));
        const auto msecs = qint64(std::llround((seconds + double(referenceDateUnixSeconds)) * 1000.0));
        return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
    }
    if (!value.isString()) throw JsonDecodeError(QStringLiteral("expected an ISO-8601 date"));
    // Internet date-time with whole seconds, in UTC or with an offset.
    static const QRegularExpression form8601(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = value.toString();
    const auto match = form8601.match(text);
    if (!match.hasMatch()) throw JsonDecodeError(QStringLiteral("bad date: %1").arg(text));
    // The pattern checks only the shape, so month 13 gets past it and is caught by isValid. An
    // offset is then folded in: "2024-05-01T12:30:00+03:00" becomes 09:30:00 UTC.
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid()) throw JsonDecodeError(QStringLiteral("bad date: %1").arg(text));
    return parsed.toUTC();
}

QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QUuid decodeUuid(const QJsonValue& value)
{
    if (!value.isString()) throw JsonDecodeError(QStringLiteral("expected a UUID"));
    const QString text = value.toString();
    // Only the plain 36-character form: braces or other shapes are not UUID strings.
    static const QRegularExpression shape(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!shape.match(text).hasMatch()) throw JsonDecodeError(QStringLiteral("bad UUID: %1").arg(text));
    // QUuid::fromString signals malformed text with a null UUID instead of an error, which is why
    // the shape is checked first.
    return QUuid::fromString(text);
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    if (!value->isString()) fail(key, "text");
    return value->toString();
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    // No conversion is tried: the number 1 or the text "true" fails.
    if (!value->isBool()) fail(key, "a Boolean");
    return value->toBool();
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    if (!value->isDouble()) fail(key, "an integer");
    // Qt keeps whole numbers that fit as 64-bit integers, and the variant hands them over exactly.
    // Going through double would lose precision above 2^53, turning 9007199254740993 into
    // 9007199254740992.
    const QVariant variant = value->toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int) return variant.toLongLong();
    // A number written with a fraction decodes only when it is a whole number that fits.
    const double d = value->toDouble();
    // The bounds are -2^63, which fits, and 2^63, which does not, hence the uneven comparisons.
    // They must hold before the cast, which is undefined for a value out of range. So 3.0 gives 3,
    // while 3.5 fails.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        fail(key, "an integer");
    return static_cast<qint64>(d);
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    // isDouble is true for whole JSON numbers as well, so 3 reads as 3.0.
    if (!value->isDouble()) fail(key, "a number");
    return value->toDouble();
}

std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    try {
        return decodeUuid(*value);
    } catch (const JsonDecodeError&) {
        // The decoder's own message does not know the key, so it is replaced by one that names it.
        fail(key, "a UUID");
    }
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key, DateForm form)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    try {
        return decodeDate(*value, form);
    } catch (const JsonDecodeError&) {
        fail(key, "a date");
    }
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    if (!value->isArray()) fail(key, "an array");
    return value->toArray();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key)
{
    QJsonValue slot;
    const QJsonValue* value = present(object, key, slot);
    if (!value) return std::nullopt;
    if (!value->isObject()) fail(key, "an object");
    return value->toObject();
}

QString requiredString(const QJsonObject& o, const QString& k) { return required<QString>(o, k, optionalString); }
bool requiredBool(const QJsonObject& o, const QString& k) { return required<bool>(o, k, optionalBool); }
qint64 requiredInteger(const QJsonObject& o, const QString& k) { return required<qint64>(o, k, optionalInteger); }
double requiredDouble(const QJsonObject& o, const QString& k) { return required<double>(o, k, optionalDouble); }
QUuid requiredUuid(const QJsonObject& o, const QString& k) { return required<QUuid>(o, k, optionalUuid); }
QJsonArray requiredArray(const QJsonObject& o, const QString& k) { return required<QJsonArray>(o, k, optionalArray); }
QJsonObject requiredObject(const QJsonObject& o, const QString& k) { return required<QJsonObject>(o, k, optionalObject); }

// Written out because optionalDate also takes the date form, which the shared helper does not pass
// to its reader.
QDateTime requiredDate(const QJsonObject& object, const QString& key, DateForm form)
{
    auto value = optionalDate(object, key, form);
    if (!value) throw JsonDecodeError(QStringLiteral("\"%1\": missing").arg(key));
    return *value;
}

// A bare value has no key, so the caller's label identifies it in the error.
QJsonObject asObject(const QJsonValue& value, const QString& what)
{
    if (!value.isObject()) throw JsonDecodeError(QStringLiteral("%1: expected an object").arg(what));
    return value.toObject();
}

} // namespace vorel::json
