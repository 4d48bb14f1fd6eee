#include "Core/UserDefaults.h"

#include "Core/BoundedFileRead.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <optional>

#include <unistd.h>

namespace vorel {

namespace {

const QString tagBool = QStringLiteral("bool");
const QString tagInteger = QStringLiteral("integer");
const QString tagDouble = QStringLiteral("double");
const QString tagString = QStringLiteral("string");
const QString tagStringList = QStringLiteral("stringList");
const QString tagStringMap = QStringLiteral("stringMap");
const QString tagData = QStringLiteral("data");
const QString tagDate = QStringLiteral("date");
const QString tagList = QStringLiteral("list");
const QString tagMap = QStringLiteral("map");

bool allStrings(const QVariantList& list)
{
    for (const QVariant& item : list)
        if (item.metaType().id() != QMetaType::QString) return false;
    return true;
}

template <typename Map>
bool allStringValues(const Map& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value().metaType().id() != QMetaType::QString) return false;
    return true;
}

QJsonValue tagged(const QString& tag, const QJsonValue& inner)
{
    return QJsonObject{{tag, inner}};
}

// Encodes one value; an undefined result means the type has no stored form.
QJsonValue encodeValue(const QVariant& value);

template <typename Map>
QJsonValue encodeMap(const Map& map)
{
    QJsonObject object;
    if (allStringValues(map)) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(it.key(), it.value().toString());
        return tagged(tagStringMap, object);
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QJsonValue item = encodeValue(it.value());
        if (item.isUndefined()) return QJsonValue(QJsonValue::Undefined);
        object.insert(it.key(), item);
    }
    return tagged(tagMap, object);
}

QJsonValue encodeValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool: return tagged(tagBool, value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return tagged(tagInteger, value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong n = value.toULongLong();
        if (n <= qulonglong(std::numeric_limits<qint64>::max())) return tagged(tagInteger, qint64(n));
        return tagged(tagDouble, double(n));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d)) return QJsonValue(QJsonValue::Undefined);
        return tagged(tagDouble, d);
    }
    case QMetaType::QString: return tagged(tagString, value.toString());
    case QMetaType::QStringList: return tagged(tagStringList, QJsonArray::fromStringList(value.toStringList()));
    case QMetaType::QByteArray: return tagged(tagData, QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        return tagged(tagDate, value.toDateTime().toUTC().toString(Qt::ISODateWithMs));
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        if (allStrings(list)) return tagged(tagStringList, QJsonArray::fromStringList(value.toStringList()));
        QJsonArray array;
        for (const QVariant& item : list) {
            const QJsonValue encoded = encodeValue(item);
            if (encoded.isUndefined()) return QJsonValue(QJsonValue::Undefined);
            array.append(encoded);
        }
        return tagged(tagList, array);
    }
    case QMetaType::QVariantMap: return encodeMap(value.toMap());
    case QMetaType::QVariantHash: return encodeMap(value.toHash());
    default: return QJsonValue(QJsonValue::Undefined);
    }
}

bool isTag(const QString& key)
{
    for (const QString* tag : {&tagBool, &tagInteger, &tagDouble, &tagString, &tagStringList, &tagStringMap, &tagData,
                               &tagDate, &tagList, &tagMap})
        if (key == *tag) return true;
    return false;
}

// The items of an array, each read by `decode`; nothing when any of them is malformed.
std::optional<QVariantList> decodeItems(const QJsonArray& items, QVariant (*decode)(const QJsonValue&))
{
    QVariantList list;
    for (const QJsonValue& item : items) {
        QVariant decoded = decode(item);
        if (!decoded.isValid()) return std::nullopt;
        list.append(decoded);
    }
    return list;
}

// The members of an object, each read by `decode`; invalid when any of them is malformed.
QVariant decodeMembers(const QJsonObject& members, QVariant (*decode)(const QJsonValue&))
{
    QVariantMap map;
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        QVariant decoded = decode(it.value());
        if (!decoded.isValid()) return {};
        map.insert(it.key(), decoded);
    }
    return map;
}

// A value as a person writes it by hand, without a tag: taken as its own
// JSON type and nothing else, so the text "3000" stays a text. A whole
// number is an integer, any other number a double; an array of texts is a
// string list, and arrays and objects of other values hold what their
// members read as. Null has no stored form.
QVariant decodePlainValue(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool: return json.toBool();
    case QJsonValue::Double: {
        const double d = json.toDouble();
        if (std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return QVariant(qlonglong(d));
        return d;
    }
    case QJsonValue::String: return json.toString();
    case QJsonValue::Array: {
        const std::optional<QVariantList> list = decodeItems(json.toArray(), decodePlainValue);
        if (!list) return {};
        if (allStrings(*list)) return QVariant(*list).toStringList();
        return *list;
    }
    case QJsonValue::Object: return decodeMembers(json.toObject(), decodePlainValue);
    default: return {};
    }
}

// Decodes one value as written: tagged with its type, or plain. An object
// with a single member named like a tag is read as tagged only; an invalid
// result means the entry is malformed.
QVariant decodeValue(const QJsonValue& json)
{
    if (!json.isObject() || json.toObject().size() != 1 || !isTag(json.toObject().constBegin().key()))
        return decodePlainValue(json);
    const QJsonObject object = json.toObject();
    const QString tag = object.constBegin().key();
    const QJsonValue inner = object.constBegin().value();

    if (tag == tagBool && inner.isBool()) return inner.toBool();
    if (tag == tagInteger && inner.isDouble()) {
        const double d = inner.toDouble();
        if (std::trunc(d) != d) return {};
        return QVariant(qlonglong(inner.toInteger()));
    }
    if (tag == tagDouble && inner.isDouble()) return inner.toDouble();
    if (tag == tagString && inner.isString()) return inner.toString();
    if (tag == tagData && inner.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(inner.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return {};
        return *decoded;
    }
    if (tag == tagDate && inner.isString()) {
        const QDateTime date = QDateTime::fromString(inner.toString(), Qt::ISODateWithMs);
        if (!date.isValid()) return {};
        return date.toUTC();
    }
    if (tag == tagStringList && inner.isArray()) {
        QStringList list;
        for (const QJsonValue& item : inner.toArray()) {
            if (!item.isString()) return {};
            list.append(item.toString());
        }
        return list;
    }
    if (tag == tagStringMap && inner.isObject()) {
        QVariantMap map;
        const QJsonObject members = inner.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
            if (!it.value().isString()) return {};
            map.insert(it.key(), it.value().toString());
        }
        return map;
    }
    if (tag == tagList && inner.isArray()) {
        const std::optional<QVariantList> list = decodeItems(inner.toArray(), decodeValue);
        return list ? QVariant(*list) : QVariant();
    }
    if (tag == tagMap && inner.isObject()) return decodeMembers(inner.toObject(), decodeValue);
    return {};
}

// An integer, or a number that converts to one exactly: no fraction, within range.
std::optional<qint64> integerIn(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() > qulonglong(std::numeric_limits<qint64>::max())) return std::nullopt;
        return qint64(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return qint64(d);
    }
    default: return std::nullopt;
    }
}

// Any number; a Boolean is not one.
std::optional<double> numberIn(const QVariant& v)
{
    const int type = v.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) return v.toDouble();
    if (const auto integer = integerIn(v)) return double(*integer);
    return std::nullopt;
}

bool readDomain(QIODevice& device, QSettings::SettingsMap& map)
{
    QJsonObject root;
    try {
        const QJsonDocument document = json::parse(device.readAll());
        if (!document.isObject()) throw JsonDecodeError(QStringLiteral("not an object"));
        root = document.object();
    } catch (const JsonDecodeError&) {
        // A damaged settings file is kept aside rather than overwritten by the
        // next write; the domain then starts empty.
        if (auto* file = qobject_cast<QFile*>(&device)) {
            const QString path = file->fileName();
            file->close();
            if (!setAsideUnreadableFile(path).isEmpty()) return true;
        }
        return false;
    }
    bool skipped = false;
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        QVariant value = decodeValue(it.value());
        if (value.isValid()) {
            map.insert(it.key(), value);
        } else {
            skipped = true;
            log::write(log::Tag::vorel, QStringLiteral("Ayar okunamadı, yok sayıldı: %1").arg(it.key()));
        }
    }
    // The next write leaves out what could not be read: the original is
    // copied aside first, and the start-up alert names the copy.
    if (skipped) {
        if (auto* file = qobject_cast<QFile*>(&device)) copyAsidePartlyReadFile(file->fileName());
    }
    return true;
}

bool writeDomain(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject root;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QJsonValue encoded = encodeValue(it.value());
        if (encoded.isUndefined()) {
            log::write(log::Tag::vorel,
                       QStringLiteral("Ayar bu türde saklanamaz, yazılmadı: %1 (%2)")
                           .arg(it.key(), QString::fromLatin1(it.value().metaType().name())));
            continue;
        }
        root.insert(it.key(), encoded);
    }
    const QByteArray bytes = json::encode(root);
    if (device.write(bytes) != bytes.size()) return false;
    // Qt's save file buffers what it is given: a full disk shows only when
    // the buffer is flushed, and its commit would then rename the short file
    // over the good one. Flushed and synced here, a failure keeps the old file.
    auto* file = qobject_cast<QFileDevice*>(&device);
    return !file || (file->flush() && ::fsync(file->handle()) == 0);
}

// Qt opens the settings file itself, blocking: a FIFO at the path would hold
// the first read (before any window) for good. What is there is looked at
// first, without blocking, and anything but a regular file is set aside as a
// damaged file is; the domain then starts empty.
void setAsideUnlessRegularFile(const QString& path)
{
    // A limit of no bytes: only the kind of file matters here.
    const BoundedRead probe = readBoundedFile(path, 0);
    const auto* refusal = std::get_if<BoundedReadRefusal>(&probe);
    if (refusal && refusal->reason == BoundedReadRefusal::Reason::notARegularFile) setAsideUnreadableFile(path);
}

} // namespace

QSettings::Format UserDefaults::format()
{
    static const QSettings::Format registered =
        QSettings::registerFormat(QStringLiteral("json"), readDomain, writeDomain, Qt::CaseSensitive);
    return registered;
}

QString UserDefaults::path()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Vorel/settings.json");
}

std::unique_ptr<QSettings> UserDefaults::settings()
{
    const QString file = path();
    setAsideUnlessRegularFile(file);
    return std::make_unique<QSettings>(file, format());
}

bool UserDefaults::contains(const QString& key)
{
    return settings()->contains(key);
}

QVariant UserDefaults::value(const QString& key)
{
    return settings()->value(key);
}

std::optional<bool> UserDefaults::storedBool(const QString& key)
{
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::Bool) return std::nullopt;
    return v.toBool();
}

std::optional<qint64> UserDefaults::storedInteger(const QString& key)
{
    return integerIn(value(key));
}

std::optional<double> UserDefaults::storedDouble(const QString& key)
{
    return numberIn(value(key));
}

std::optional<QString> UserDefaults::storedString(const QString& key)
{
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> UserDefaults::storedData(const QString& key)
{
    const QVariant v = value(key);
    if (v.metaType().id() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
}

std::optional<QStringList> UserDefaults::storedStringList(const QString& key)
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::QStringList) return v.toStringList();
    if (v.metaType().id() == QMetaType::QVariantList && allStrings(v.toList())) return v.toStringList();
    return std::nullopt;
}

bool UserDefaults::boolValue(const QString& key)
{
    const QVariant v = value(key);
    switch (v.metaType().id()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QString: {
        const QString text = v.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes")) return true;
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        return isNumber && number != 0;
    }
    default:
        if (const auto number = numberIn(v)) return *number != 0;
        return false;
    }
}

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    const auto domain = settings();
    domain->setValue(key, value);
    domain->sync();
    return domain->status() == QSettings::NoError;
}

bool UserDefaults::remove(const QString& key)
{
    const auto domain = settings();
    domain->remove(key);
    domain->sync();
    return domain->status() == QSettings::NoError;
}

} // namespace vorel
