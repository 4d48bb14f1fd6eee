#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace vorel {

// A document or record that cannot be decoded. Decoding a store file fails as a whole.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// How a file writes its dates: the store files use ISO-8601 text in UTC with
// whole seconds ("2024-05-01T09:30:00Z"); the history archive and backup
// files use a number of seconds since 2001-01-01T00:00:00Z.
enum class DateForm { iso8601, referenceSeconds };

namespace json {

// The shared encoder: pretty printed, one member per line, keys sorted.
QByteArray encode(const QJsonObject& object);
QByteArray encode(const QJsonArray& array);
// The plain encoder: compact, keys sorted.
QByteArray encodeCompact(const QJsonObject& object);

// Parses a whole document; throws JsonDecodeError when it is not JSON.
QJsonDocument parse(const QByteArray& bytes);

QJsonValue encodeDate(const QDateTime& date, DateForm form = DateForm::iso8601);
// Throws when the value is not a date of the given form (fractional seconds
// in ISO text fail, as the stores' files never contain them).
QDateTime decodeDate(const QJsonValue& value, DateForm form = DateForm::iso8601);

// UUIDs are written in upper case, the form keychain accounts are built from.
QString uuidString(const QUuid& id);
QUuid decodeUuid(const QJsonValue& value);

// Tolerant readers: a missing key or a null value gives nothing; a present
// value of the wrong type throws, failing the record that holds it.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key);
std::optional<QUuid> optionalUuid(const QJsonObject& object, const QString& key);
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key, DateForm form = DateForm::iso8601);
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key);

// Required readers throw when the key is missing or null, too.
QString requiredString(const QJsonObject& object, const QString& key);
bool requiredBool(const QJsonObject& object, const QString& key);
qint64 requiredInteger(const QJsonObject& object, const QString& key);
double requiredDouble(const QJsonObject& object, const QString& key);
QUuid requiredUuid(const QJsonObject& object, const QString& key);
QDateTime requiredDate(const QJsonObject& object, const QString& key, DateForm form = DateForm::iso8601);
QJsonArray requiredArray(const QJsonObject& object, const QString& key);
QJsonObject requiredObject(const QJsonObject& object, const QString& key);

// Expects the value to be an object; throws otherwise.
QJsonObject asObject(const QJsonValue& value, const QString& what);

} // namespace json
} // namespace vorel
