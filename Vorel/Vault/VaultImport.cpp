/*
 * Turns the bytes of an export file into a list of items. The general entry point checks the size,
 * drops a byte-order mark and picks a parser by the first character that isn't white space. The
 * JSON path builds a map from folder ids to names and then reads the elements against it; the CSV
 * path splits the text into rows, maps header names to fields and fills one item per row. Both
 * parsers can also be called directly, so they repeat the size and mark steps, and they return an
 * empty list where the entry point throws nothingFound.
 */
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

// Runs before any decoding, so an oversized file costs no further copies. A file of exactly
// maximumFileSize bytes passes.
void refuseOversized(const QByteArray& bytes)
{
    if (bytes.size() > maximumFileSize) throw Failure(Case::unreadable);
}

// A text that makes part of an item; a longer one than any field may be
// makes the file unreadable.
QString capped(QString text)
{
    if (text.size() > maximumFieldLength) throw Failure(Case::unreadable);
    return text;
}

// A missing key, a null or a value of another type reads as empty text and doesn't fail the file;
// an overlong string does.
QString text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? capped(value.toString()) : QString();
}

// A JSON number without a fraction, as an export writes its item types.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The bound lies just below 2^53 (about 9.007e15), up to which a double holds whole numbers
    // exactly, so the cast loses nothing: 2.0 gives 2, while 2.5 gives nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

// The array when every element is an object, else nothing.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    // One element of another type rejects the whole array; an empty array passes.
    for (const QJsonValue& element : array)
        if (!element.isObject()) return std::nullopt;
    return array;
}

// Folders are optional: a missing or malformed array gives an empty map and the items are read
// without folder names. When an id occurs twice, the later name replaces the earlier one.
QHash<QString, QString> folderNames(const QJsonObject& root)
{
    QHash<QString, QString> names;
    const std::optional<QJsonArray> folders = arrayOfObjects(root.value(QLatin1String("folders")));
    if (!folders) return names;
    for (const QJsonValue& element : *folders) {
        const QJsonObject folder = element.toObject();
        const QJsonValue id = folder.value(QLatin1String("id"));
        const QJsonValue name = folder.value(QLatin1String("name"));
        if (id.isString() && name.isString()) names.insert(id.toString(), capped(name.toString()));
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

// Type 2 is read as a note and type 1 as a login; an element without a whole-number type is tried
// as a login too. Nothing is returned for other types, for a note without text and for a login
// without a "login" object, and the caller skips those elements.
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
    // A user name alone is enough here, so an item from JSON can have an empty password; parseCSV
    // demands one.
    if (item.password.isEmpty() && item.username.isEmpty()) return std::nullopt;
    return item;
}

// The header names that select each field, compared in lower case.
enum class Field { name, username, password, url, totp, folder };

// The order of the names doesn't matter, because the search goes column by column. They must be in
// lower case, since headerCell lowers the cell before the comparison.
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

// Gives a reference into the item so that the CSV loop can assign by field; it is valid as long as
// the item is.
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

// Trims spaces and tabs at both ends and keeps inner ones, so " User Name " becomes "user name"
// and matches its alias.
QString headerCell(const QString& cell)
{
    qsizetype begin = 0;
    qsizetype end = cell.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(cell.at(begin))) ++begin;
    while (end > begin && blank(cell.at(end - 1))) --end;
    return cell.mid(begin, end - begin).toLower();
}

// Whether the text, trimmed, begins as JSON does. Only this answer outlives
// the call, not the decoded copy of the whole file.
bool startsLikeJson(const QByteArray& body)
{
    // Invalid UTF-8 becomes replacement characters here and raises no error, so a file in another
    // encoding still gets an answer.
    const QString decoded = QString::fromUtf8(body).trimmed();
    return decoded.startsWith(u'{') || decoded.startsWith(u'[');
}

// Collects the rows of a CSV text within the caps.
class CsvRowBuilder {
public:
    void append(QChar c)
    {
        // Counts from the start of the current field, so the cap holds per field and not per row.
        // With 5 characters in the row and the last field ended at 3, the current field has 2.
        if (m_text.size() - fieldStart() >= maximumFieldLength) throw Failure(Case::unreadable);
        m_text.append(c);
    }
    void endField()
    {
        if (m_ends.size() >= maximumFieldsPerRow) throw Failure(Case::unreadable);
        // The offset fits 32 bits because of the caps: at most 1,000 fields of 65,536 characters
        // make 65,536,000.
        m_ends.append(qint32(m_text.size()));
    }
    void endRow()
    {
        // The last field of a row has no comma after it, so it is closed here. An empty line
        // therefore becomes a row with one empty field.
        endField();
        if (m_rows.size() >= maximumRows) throw Failure(Case::unreadable);
        // Exchanging leaves the text and the ends empty, so offsets of the next row start at 0
        // again.
        m_rows.append(CsvRow(std::exchange(m_text, QString()), std::exchange(m_ends, QList<qint32>())));
    }
    bool fieldIsEmpty() const { return m_text.size() == fieldStart(); }
    // Tells whether a field has been closed in this row, whatever the current field holds; the end
    // of the text is judged by this and fieldIsEmpty together.
    bool rowIsEmpty() const { return m_ends.isEmpty(); }
    QList<CsvRow> takeRows() { return std::move(m_rows); }

private:
    qsizetype fieldStart() const { return m_ends.isEmpty() ? 0 : m_ends.last(); }

    QString m_text;
    QList<qint32> m_ends;
    QList<CsvRow> m_rows;
};

// UTF-8 when the bytes are valid UTF-8, else ISO 8859-1 (which every byte is).
QString decodeCSV(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error, where a
    // stateful decoder would wait for more. The decoding happens on conversion to QString, so
    // hasError has to be asked after that.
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

// Returns fixed, untranslated literals, so nothing is allocated in a function that must not throw.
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
    // A text that starts with "[" also goes to parseJSON, which accepts an object at the root and
    // so reports it as unreadable.
    const QList<Item> items = startsLikeJson(body) ? parseJSON(body) : parseCSV(body);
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
    // Comes before the check of "items", so that an encrypted export gets its own message even
    // when it has no such array.
    if (encrypted.isBool() && encrypted.toBool()) throw Failure(Case::encryptedExport);
    const std::optional<QJsonArray> elements = arrayOfObjects(root.value(QLatin1String("items")));
    if (!elements || elements->size() > maximumRows) throw Failure(Case::unreadable);

    const QHash<QString, QString> folders = folderNames(root);
    QList<Item> items;
    for (const QJsonValue& element : *elements)
        if (std::optional<Item> item = jsonItem(element.toObject(), folders)) items.append(std::move(*item));
    return items;
}

// The index must be below size(). The view points into the row's own text, so it must not outlive
// the row.
QStringView CsvRow::field(qsizetype index) const
{
    // A field begins where the one before it ends: with the text "abcd" and the ends 1, 1, 4, the
    // fields are "a", an empty one and "bcd".
    const qsizetype begin = index == 0 ? 0 : m_ends.at(index - 1);
    return QStringView(m_text).mid(begin, m_ends.at(index) - begin);
}

QList<CsvRow> csvRows(const QString& text)
{
    CsvRowBuilder rows;
    bool inQuotes = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == u'"') {
                // A doubled quote stands for one quote character and the second is stepped over,
                // so "a""b" in quotes reads as a"b.
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    rows.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                rows.append(c);
            }
            continue;
        }
        // Quoted mode can start anywhere in a field, and the quote itself isn't kept: ab"c,d" is
        // the single field abc,d.
        if (c == u'"') {
            inQuotes = true;
        } else if (c == u',') {
            rows.endField();
        } else if (c == u'\r') {
            // dropped: CR LF ends a row as LF does
        } else if (c == u'\n') {
            rows.endRow();
        } else {
            rows.append(c);
        }
    }
    // Closes a last row that has no line break. After a final LF both tests fail, so no extra row
    // appears; a text ending in "a," still gets its second, empty field.
    if (!rows.fieldIsEmpty() || !rows.rowIsEmpty()) rows.endRow();
    return rows.takeRows();
}

QList<Item> parseCSV(const QByteArray& bytes)
{
    refuseOversized(bytes);
    const QList<CsvRow> rows = csvRows(decodeCSV(withoutByteOrderMark(bytes)));
    // A header alone counts as unreadable, not as an export without items.
    if (rows.size() < 2) throw Failure(Case::unreadable);

    QStringList header;
    for (qsizetype column = 0; column < rows.first().size(); ++column)
        header.append(headerCell(rows.first().field(column).toString()));
    QList<QPair<Field, qsizetype>> columns;
    bool hasPassword = false;
    for (const Alias& alias : headerAliases()) {
        // The leftmost matching column wins: with the header "title,name" the name is taken from
        // column 0 and the other is ignored.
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
        const CsvRow& row = rows.at(r);
        // Skips empty lines and also rows of nothing but commas, as neither holds any text.
        if (row.isBlank()) continue;
        Item item;
        // A row shorter than the header leaves the remaining fields empty; field() must not be
        // asked beyond the row's size.
        for (const auto& [field, column] : columns)
            if (column < row.size()) fieldOf(item, field) = row.field(column).toString();
        // Has to follow the loop that fills the fields. A row without a name takes its URL, else
        // its user name; with neither it is dropped below, as is a row without a password.
        if (item.name.isEmpty()) item.name = item.url.isEmpty() ? item.username : item.url;
        if (!item.name.isEmpty() && !item.password.isEmpty()) items.append(std::move(item));
    }
    return items;
}

} // namespace vorel::VaultImport
