#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace vorel {

// The application's user-defaults domain: QSettings in a JSON file under the
// XDG config folder ("$XDG_CONFIG_HOME/Vorel/settings.json"), in a format that
// keeps every value's type, so a stored string "3000" stays apart from the
// integer 3000, data from text, and doubles, string lists and string
// dictionaries read back as they were written. Every value is one tagged
// object: {"bool": true}, {"integer": 3000}, {"double": 13.5},
// {"string": "bar"}, {"stringList": [...]}, {"stringMap": {...}},
// {"data": "<base64>"}, {"date": "<ISO-8601 UTC with ms>"}, and {"list": [...]}
// or {"map": {...}} of tagged values for anything nested.
//
// Safe to use from any thread: every call works on its own QSettings object
// over Qt's shared, locked file cache.
class UserDefaults {
public:
    // The format, registered with QSettings once per process.
    static QSettings::Format format();
    // Where the domain lives; looked up on every call.
    static QString path();
    // A QSettings object over the domain. Writes reach the file when the object
    // is destroyed or synced.
    static std::unique_ptr<QSettings> settings();

    static bool contains(const QString& key);
    static QVariant value(const QString& key);

    // Typed reads that accept a value only when it has the expected type.
    static std::optional<bool> storedBool(const QString& key);
    // An integer, or a stored number that converts to one exactly.
    static std::optional<qint64> storedInteger(const QString& key);
    // Any stored number.
    static std::optional<double> storedDouble(const QString& key);
    static std::optional<QString> storedString(const QString& key);
    static std::optional<QByteArray> storedData(const QString& key);
    static std::optional<QStringList> storedStringList(const QString& key);

    // Plain Boolean read for keys without a typed getter: a stored Boolean as
    // it is, a number as "not zero", the texts "true"/"yes" or a non-zero
    // number as true; false when absent or anything else.
    static bool boolValue(const QString& key);

    // Writes the value (or removes the key) and flushes the domain to disk
    // before returning; false when the file could not be written.
    static bool setValue(const QString& key, const QVariant& value);
    static bool remove(const QString& key);
};

} // namespace vorel
