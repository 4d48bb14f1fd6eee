#include "Vault/VaultImport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QHash>
#include <QStringDecoder>

#include <array>
#include <cmath>
#include <optional>

namespace vorel::VaultImport {

namespace {

using Case = Failure::Case;

// The byte-order mark some programs put before UTF-8 text; neither parser
// would otherwise see the "{" or the first header name.
QByteArray withoutByteOrderMark(const QByteArray& bytes)
{
    static const QByteArray mark("\xEF\xBB\xBF");
    return bytes.startsWith(mark) ? bytes.mid(mark.size()) : bytes;
}

void refuseOversized(const QByteArray& bytes)
{
    if (bytes.size() > maximumFileSize) throw Failure(Case::unreadable);
}

QString text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// A JSON number without a fraction, as an export writes its item types.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

// The array when every element is an object, else nothing.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject()) return std::nullopt;
    return array;
}

QHash<QString, QString> folderNames(const QJsonObject& root)
{
    QHash<QString, QString> names;
    const std::optional<QJsonArray> folders = arrayOfObjects(root.value(QLatin1String("folders")));
    if (!folders) return names;
    for (const QJsonValue& element : *folders) {
        const QJsonObject folder = element.toObject();
        const QJsonValue id = folder.value(QLatin1String("id"));
        const QJsonValue name = folder.value(QLatin1String("name"));
        if (id.isString() && name.isString()) names.insert(id.toString(), name.toString());
    }
    return names;
}

QString firstUri(const QJsonObject& login)
{
    const std::optional<QJsonArray> uris = arrayOfObjects(login.value(QLatin1String("uris")));
    if (!uris) return {};
    for (const QJsonValue& element : *uris) {
        const QString uri = text(element.toObject(), QStringLiteral("uri"));
        if (!uri.isEmpty()) return uri;
    }
    return {};
}

std::optional<Item> jsonItem(const QJsonObject& element, const QHash<QString, QString>& folders)
{
    Item item;
    item.name = text(element, QStringLiteral("name"));
    const QJsonValue folderId = element.value(QLatin1String("folderId"));
    if (folderId.isString()) item.folder = folders.value(folderId.toString());

    const std::optional<qint64> type = integer(element.value(QLatin1String("type")));
    if (type && *type == 2) {
        item.password = text(element, QStringLiteral("notes"));
        if (item.password.isEmpty()) return std::nullopt;
        item.kind = VaultKind::note;
        return item;
    }
    if (type && *type != 1) return std::nullopt;

    const QJsonValue loginValue = element.value(QLatin1String("login"));
    if (!loginValue.isObject()) return std::nullopt;
    const QJsonObject login = loginValue.toObject();
    item.username = text(login, QStringLiteral("username"));
    item.password = text(login, QStringLiteral("password"));
    item.totp = text(login, QStringLiteral("totp"));
    item.url = firstUri(login);
    if (item.password.isEmpty() && item.username.isEmpty()) return std::nullopt;
    return item;
}

// The header names that select each field, compared in lower case.
enum class Field { name, username, password, url, totp, folder };

struct Alias {
    Field field;
    QStringList names;
};

const std::array<Alias, 6>& headerAliases()
{
    static const std::array<Alias, 6> table{{
        {Field::name, {"name", "title", "account", "item name", "display name"}},
        {Field::username, {"username", "user name", "login_username", "login", "email", "user"}},
        {Field::password, {"password", "login_password", "pass"}},
        {Field::url, {"url", "uri", "website", "login_uri", "web site", "hostname", "urls"}},
        {Field::totp, {"totp", "otpauth", "login_totp", "two-factor", "otp"}},
        {Field::folder, {"folder", "group", "grouping", "category", "collection"}},
    }};
    return table;
}

QString& fieldOf(Item& item, Field field)
{
    switch (field) {
    case Field::name: return item.name;
    case Field::username: return item.username;
    case Field::password: return item.password;
    case Field::url: return item.url;
    case Field::totp: return item.totp;
    case Field::folder: break;
    }
    return item.folder;
}

QString headerCell(const QString& cell)
{
    qsizetype begin = 0;
    qsizetype end = cell.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(cell.at(begin))) ++begin;
    while (end > begin && blank(cell.at(end - 1))) --end;
    return cell.mid(begin, end - begin).toLower();
}

// UTF-8 when the bytes are valid UTF-8, else ISO 8859-1 (which every byte is).
QString decodeCSV(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    if (!utf8.hasError()) return decoded;
    return QString::fromLatin1(bytes);
}

} // namespace

QString Failure::description() const
{
    switch (m_case) {
    case Case::unreadable:
        return QCoreApplication::translate("VaultImport", "That file isn't a vault export Vorel can read.");
    case Case::encryptedExport:
        return QCoreApplication::translate(
            "VaultImport",
            "This export is password protected. Export again without encryption, import it, then delete the file.");
    case Case::nothingFound: break;
    }
    return QCoreApplication::translate("VaultImport", "No logins were found in that file.");
}

const char* Failure::what() const noexcept
{
    switch (m_case) {
    case Case::unreadable: return "unreadable";
    case Case::encryptedExport: return "encryptedExport";
    case Case::nothingFound: break;
    }
    return "nothingFound";
}

QList<Item> parse(const QByteArray& bytes)
{
    refuseOversized(bytes);
    const QByteArray body = withoutByteOrderMark(bytes);
    const QString decoded = QString::fromUtf8(body).trimmed();
    const bool json = decoded.startsWith(u'{') || decoded.startsWith(u'[');
    const QList<Item> items = json ? parseJSON(body) : parseCSV(body);
    if (items.isEmpty()) throw Failure(Case::nothingFound);
    return items;
}

QList<Item> parseJSON(const QByteArray& bytes)
{
    refuseOversized(bytes);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(withoutByteOrderMark(bytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) throw Failure(Case::unreadable);
    const QJsonObject root = document.object();
    const QJsonValue encrypted = root.value(QLatin1String("encrypted"));
    if (encrypted.isBool() && encrypted.toBool()) throw Failure(Case::encryptedExport);
    const std::optional<QJsonArray> elements = arrayOfObjects(root.value(QLatin1String("items")));
    if (!elements) throw Failure(Case::unreadable);

    const QHash<QString, QString> folders = folderNames(root);
    QList<Item> items;
    for (const QJsonValue& element : *elements)
        if (std::optional<Item> item = jsonItem(element.toObject(), folders)) items.append(std::move(*item));
    return items;
}

QList<QStringList> csvRows(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool inQuotes = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(c);
            }
            continue;
        }
        if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            row.append(std::exchange(field, QString()));
        } else if (c == u'\r') {
            // dropped: CR LF ends a row as LF does
        } else if (c == u'\n') {
            row.append(std::exchange(field, QString()));
            rows.append(std::exchange(row, QStringList()));
        } else {
            field.append(c);
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

QList<Item> parseCSV(const QByteArray& bytes)
{
    refuseOversized(bytes);
    const QList<QStringList> rows = csvRows(decodeCSV(withoutByteOrderMark(bytes)));
    if (rows.size() < 2) throw Failure(Case::unreadable);

    QStringList header;
    for (const QString& cell : rows.first()) header.append(headerCell(cell));
    QList<QPair<Field, qsizetype>> columns;
    bool hasPassword = false;
    for (const Alias& alias : headerAliases()) {
        for (qsizetype column = 0; column < header.size(); ++column) {
            if (!alias.names.contains(header.at(column))) continue;
            columns.append({alias.field, column});
            hasPassword = hasPassword || alias.field == Field::password;
            break;
        }
    }
    if (!hasPassword) throw Failure(Case::unreadable);

    QList<Item> items;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows.at(r);
        if (std::all_of(row.cbegin(), row.cend(), [](const QString& cell) { return cell.isEmpty(); })) continue;
        Item item;
        for (const auto& [field, column] : columns)
            if (column < row.size()) fieldOf(item, field) = row.at(column);
        if (item.name.isEmpty()) item.name = item.url.isEmpty() ? item.username : item.url;
        if (!item.name.isEmpty() && !item.password.isEmpty()) items.append(std::move(item));
    }
    return items;
}

} // namespace vorel::VaultImport
