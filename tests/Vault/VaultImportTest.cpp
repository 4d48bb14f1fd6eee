// Reading other password managers' exports: the fixture files under import/
// and the failures, each in the words the user sees.
#include "Vault/VaultImport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vorel;
using VaultImport::Failure;
using VaultImport::Item;

namespace {

// Feeds export bytes to VaultImport::parse and compares the items, or the kind of failure, with
// what is expected. JSON and CSV use the same entry point and no format is passed in, so the
// content alone decides how it is read. Fuller exports come from fixture files and small inputs
// are written inline; parseCSV and csvRows are called directly where only the CSV side matters.
// Failures arrive as exceptions, which failureOf turns into values so that one table can hold both
// accepted and refused input.
QByteArray fixture(const char* name)
{
    // The macro has to be a string literal, because it is joined to the slash at compile time.
    QFile file(QStringLiteral(VOREL_IMPORT_FIXTURES "/") + QLatin1String(name));
    // ADD_FAILURE records the problem without stopping, so a missing file is named and the caller
    // goes on with empty bytes.
    if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

// Every argument is text, so swapping url, totp and folder would still compile. Keep them in this
// order.
Item login(QString name, QString username, QString password, QString url = {}, QString totp = {}, QString folder = {})
{
    return Item{std::move(name), std::move(username), std::move(password), std::move(url), std::move(totp),
                std::move(folder), VaultKind::password};
}

// nullopt means parse returned normally. An exception of another type is not caught here and fails
// the test.
std::optional<Failure::Case> failureOf(const QByteArray& bytes)
{
    try {
        VaultImport::parse(bytes);
    } catch (const Failure& failure) {
        return failure.failureCase();
    }
    return std::nullopt;
}

void PrintTo(const Item& item, std::ostream* os)
{
    *os << "{" << item.name.toStdString() << "|" << item.username.toStdString() << "|" << item.password.toStdString()
        << "|" << item.url.toStdString() << "|" << item.totp.toStdString() << "|" << item.folder.toStdString() << "|"
        << int(item.kind) << "}";
}

// The tokenizer's rows as lists of texts.
QList<QStringList> rowsOf(const QString& text)
{
    QList<QStringList> rows;
    for (const VaultImport::CsvRow& row : VaultImport::csvRows(text)) {
        QStringList fields;
        for (qsizetype i = 0; i < row.size(); ++i) fields.append(row.field(i).toString());
        rows.append(fields);
    }
    return rows;
}

} // namespace

namespace vorel::VaultImport {
// GoogleTest finds PrintTo by argument-dependent lookup, which searches the namespace of Item and
// not this file's unnamed one, hence the forwarder.
void PrintTo(const Item& item, std::ostream* os) { ::PrintTo(item, os); }
} // namespace vorel::VaultImport

TEST(VaultImport, JsonExportGivesLoginsNotesFoldersAndSkipsWhatMakesNoItem)
{
    // The text of a note is carried in the password field; only the kind tells it from a login.
    Item note{QStringLiteral("Router"), {}, QStringLiteral("admin / hunter2"), {}, {}, {}, VaultKind::note};
    // The GitHub entries differ in letter case, address form or password, and all of them stay:
    // parse merges no duplicates and keeps user names and addresses as written. A one-time code
    // key that is not base32 also passes through unchanged.
    const QList<Item> expected{
        login("GitHub", "octo", "gh-pass", "https://GitHub.com:443/login",
              "otpauth://totp/GitHub:octo?secret=JBFHX9CSUMMI2IFV&issuer=GitHub", "Work"),
        note, // a folder id that names no folder: no folder
        login("Mail", "me@example.org", "m-pass", "mail.example.org", "not base32!", "Home\\Bank"), // no "type": a login
        login("Bank", "acct-7", ""),                                                               // user name only
        login("GitHub again", "OCTO", "gh-pass", "github.com"),
        login("GitHub work", "octo", "gh-other", "http://github.com/"),
    };
    EXPECT_EQ(VaultImport::parse(fixture("export.json")), expected);
}

TEST(VaultImport, CsvQuotesLineEndsAndEncodings)
{
    const QList<Item> quoted{
        login("Shop, online", "ann", "pa\"ss,1", "https://shop.example", {}, "Personal"),
        login("Multi\nline", "bob", "two\nlines"),
        login("https://carol.example", "carol", "c-pass", "https://carol.example"), // no name: the address
        login("dave", "dave", "d-pass"),                                            // no name nor address: the user
    };
    // The line breaks inside quoted fields are expected as plain line feeds from both files.
    EXPECT_EQ(VaultImport::parse(fixture("quoted.csv")), quoted);
    EXPECT_EQ(VaultImport::parse(fixture("crlf.csv")), quoted);
    EXPECT_EQ(VaultImport::parse(fixture("latin1.csv")),
              QList<Item>{login(QStringLiteral("Café au lait"), QStringLiteral("José"), QStringLiteral("crème"),
                                "https://cafe.example")});
    // A byte-order mark hides neither the first header cell nor the "{".
    EXPECT_EQ(VaultImport::parse(fixture("bom.csv")),
              QList<Item>{login("BOM site", "zoe", "z-pass", "https://bom.example")});
    EXPECT_EQ(VaultImport::parse(fixture("bom.json")), QList<Item>{login("BOM json", "u", "p")});
}

TEST(VaultImport, FailuresSayWhyInTheUsersWords)
{
    using C = Failure::Case;
    // unreadable means the structure was not understood, nothingFound that it was but gave no
    // item. So a missing "items" is unreadable, while an empty one is nothingFound.
    const struct {
        QByteArray bytes;
        C expected;
    } cases[] = {
        {fixture("encrypted.json"), C::encryptedExport},
        {"[{\"items\": []}]", C::unreadable},                // top level is an array
        {"{\"items\": [1]}", C::unreadable},                 // an element that is no object
        {"{\"folders\": []}", C::unreadable},                // no items
        {"{not json", C::unreadable},
        {"{\"items\": []}", C::nothingFound},
        {"{\"items\": [{\"type\": 4, \"name\": \"x\"}]}", C::nothingFound},
        {"name,username,password\n", C::unreadable},          // a header row only
        {"name,username,secret\na,b,c\n", C::unreadable},     // no password column
        {"name,password\n,\nx,\n", C::nothingFound},          // rows without name or password
        {"", C::unreadable},
        {"\xEF\xBB\xBF", C::unreadable},
    };
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.bytes), c.expected) << c.bytes.toStdString();

    // The full wording is pinned, so changing a message means changing it here as well.
    EXPECT_EQ(Failure(C::unreadable).description(), QStringLiteral("That file isn't a vault export Vorel can read."));
    EXPECT_EQ(Failure(C::encryptedExport).description(),
              QStringLiteral("This export is password protected. Export again without encryption, import it, then "
                             "delete the file."));
    EXPECT_EQ(Failure(C::nothingFound).description(), QStringLiteral("No logins were found in that file."));
}

TEST(VaultImport, FilesAboveTheCapAreRefusedUnread)
{
    // Checked before any decoding, so even a valid export is refused.
    QByteArray bytes("name,password\na,b\n");
    // Pads with spaces to exactly one byte over the cap.
    bytes.append(QByteArray(VaultImport::maximumFileSize + 1 - bytes.size(), ' '));
    EXPECT_EQ(failureOf(bytes), Failure::Case::unreadable);
    bytes.chop(VaultImport::maximumFileSize / 2);
    // These 64 bytes are the header, the one entry and 46 spaces. The same beginning now parses,
    // and the trailing spaces add no item.
    EXPECT_EQ(VaultImport::parseCSV(bytes.left(64)).size(), 1);
}

TEST(VaultImport, CsvHeaderAliasesTakeTheLeftmostColumn)
{
    // Headers in any case with spaces and tabs around them; of two address
    // columns the left one counts.
    const QList<Item> items = VaultImport::parseCSV(" WEBSITE ,\tE-mail,Email , Pass\t,URL,Grouping,OTP\n"
                                                    "https://left.example,x,e@x.example,p,https://right.example,G,S\n");
    ASSERT_EQ(items.size(), 1);
    // There is no name column, so the left address also serves as the name. The user name comes
    // from Email and not from the column before it, so "E-mail" with a hyphen is not taken as a
    // user name header.
    EXPECT_EQ(items.first(), login("https://left.example", "e@x.example", "p", "https://left.example", "S", "G"));
}

TEST(VaultImport, CsvRowsFollowTheTokenizerRules)
{
    // Inside quotes, commas and line feeds are plain text and a doubled quote gives one. Quoting
    // may also begin in mid-field: in ab"c,d"e the comma is kept and the quotes are dropped,
    // leaving abc,de.
    const struct {
        QString text;
        QList<QStringList> rows;
    } cases[] = {
        {"a,b\n", {{"a", "b"}}},                                  // a final line feed adds no row
        {"a,b", {{"a", "b"}}},
        {"a\r\nb\r\n", {{"a"}, {"b"}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},                        // an empty line: one empty field
        {"\"x,\ny\"\"z\",w", {{"x,\ny\"z", "w"}}},
        {"ab\"c,d\"e,f", {{"abc,de", "f"}}},                      // a quote inside a field
        {"\"open,end\n", {{"open,end\n"}}},                       // unterminated: to the end
        {",", {{"", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(rowsOf(c.text), c.rows) << c.text.toStdString();
}

TEST(VaultImport, CapsOnRowsFieldsAndFieldLengthRefuseTheFile)
{
    using VaultImport::maximumFieldLength;
    using VaultImport::maximumFieldsPerRow;
    using VaultImport::maximumRows;
    // The header counts as a row, so maximumRows - 1 entries below it reach the cap exactly.
    const QByteArray header("name,password\n");
    // Exactly at the cap, so the single letter added in the cases below takes a field over it.
    const QByteArray longest(maximumFieldLength, 'p');
    // "a,p" is two fields and each further comma adds one, so maximumFieldsPerRow - 2 commas reach
    // the cap. A row of commas alone has one field more than it has commas. The long folder name
    // is refused as unreadable although "items" is empty, so its length counts before the lack of
    // logins does.
    const struct {
        const char* what;
        QByteArray bytes;
        std::optional<Failure::Case> failure;
    } cases[] = {
        {"rows at the cap", header + QByteArray("a,b\n").repeated(maximumRows - 1), std::nullopt},
        {"one row more", header + QByteArray("a,b\n").repeated(maximumRows), Failure::Case::unreadable},
        {"empty lines past the cap", QByteArray(maximumRows + 1, '\n'), Failure::Case::unreadable},
        {"fields at the cap", header + "a,p" + QByteArray(maximumFieldsPerRow - 2, ',') + "\n", std::nullopt},
        {"one field more", header + "a,p" + QByteArray(maximumFieldsPerRow - 1, ',') + "\n", Failure::Case::unreadable},
        {"a row of commas", QByteArray(maximumFieldsPerRow, ','), Failure::Case::unreadable},
        {"a field at the cap", header + "a," + longest + "\n", std::nullopt},
        {"a password one longer", header + "a," + longest + "p\n", Failure::Case::unreadable},
        {"a quoted field one longer", header + "a,\"" + longest + "p\"\n", Failure::Case::unreadable},
        {"a JSON password one longer",
         "{\"items\": [{\"name\": \"a\", \"login\": {\"password\": \"" + longest + "p\"}}]}", Failure::Case::unreadable},
        {"a JSON folder name one longer",
         "{\"folders\": [{\"id\": \"f\", \"name\": \"" + longest + "f\"}], \"items\": []}", Failure::Case::unreadable},
        {"JSON items past the cap", "{\"items\": [" + QByteArray("{},").repeated(maximumRows) + "{}]}", Failure::Case::unreadable},
    };
    // Prints the label rather than the bytes, since these inputs are built to the size of the
    // caps.
    for (const auto& c : cases) EXPECT_EQ(failureOf(c.bytes), c.failure) << c.what;
}
