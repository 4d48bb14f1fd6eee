/*
 * Writes raw values into the stored settings and checks what the typed getters make of them.
 * UserDefaults puts a QVariant under a key, AppSettings reads the same domain back, and a value of
 * the wrong type gives the default. That domain is shared by the tests, so those that depend on
 * absent keys empty it first. Most of the type rules sit in one table of rows; the later tests
 * cover the editor's display name, the snippet list, whose unreadable data is kept under a second
 * key at the next save, and the fixed web addresses.
 */
#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QUuid>

#include <functional>

#include <gtest/gtest.h>

using vorel::AIProvider;
using vorel::AppSettings;
using vorel::UserDefaults;

namespace {

// Keeps values stored by an earlier test or table row from showing through where a default is
// expected. The sync comes after the clear so that the removal is written out and not left
// pending.
void clearDomain()
{
    const auto domain = UserDefaults::settings();
    domain->clear();
    domain->sync();
}

// Turns the optional address into a QVariant for the table: an address that does not parse becomes
// an invalid QVariant, which a row can expect by writing QVariant().
QVariant endpoint()
{
    const auto url = AppSettings::aiChatCompletionsURL();
    return url ? QVariant(url->toString()) : QVariant();
}

TEST(AppSettings, NothingStoredReadsTheDefaults)
{
    clearDomain();
    EXPECT_EQ(AppSettings::aiProvider(), AIProvider::vorel);
    EXPECT_EQ(endpoint(), QStringLiteral("https://api.openai.com/v1/chat/completions"));
    EXPECT_EQ(AppSettings::historyLimit(), 2000);
    EXPECT_EQ(AppSettings::scrollback(), 5000);
    // Shape and blinking are folded into one number. 5 is the blinking form of the fallback shape,
    // next to 1 for a blinking block and 3 for a blinking underline in the table below.
    EXPECT_EQ(AppSettings::cursorStyle(), 5);
    EXPECT_TRUE(AppSettings::cursorBlink());
    EXPECT_TRUE(AppSettings::mouseReporting());
    EXPECT_TRUE(AppSettings::optionAsMeta());
    EXPECT_TRUE(AppSettings::showHiddenFiles());
    EXPECT_TRUE(AppSettings::transferSounds());
    EXPECT_TRUE(AppSettings::usageStats());
    EXPECT_TRUE(AppSettings::crashPrompt());
    EXPECT_EQ(AppSettings::vaultAuthGrace(), 300);
    EXPECT_TRUE(AppSettings::browserIntegration());
    EXPECT_TRUE(AppSettings::snippets().isEmpty());
    // No stored editor gives no value at all, not an empty name, so a caller can tell the two
    // apart.
    EXPECT_EQ(AppSettings::defaultEditorName(), std::nullopt);
}

// Each row stores values (an invalid QVariant removes the key) and reads one getter.
struct Row {
    // Goes into the failure trace, since every row fails at the same source line.
    const char* what;
    // Several pairs are allowed because a result can depend on two keys, as the cursor number does
    // on shape and blinking.
    QList<QPair<QString, QVariant>> stored;
    // A function and not a value: the table is built before any row is stored, so the getter has
    // to run later.
    std::function<QVariant()> read;
    QVariant expected;
};

const QString base = QStringLiteral("https://api.example.net/v1");

TEST(AppSettings, StoredValuesReadByTheirTypeRules)
{
    // Compares here and hands back a bool, so the rows need no QVariant of the enum.
    const auto provider = [] { return QVariant(AppSettings::aiProvider() == AIProvider::custom); };
    const auto history = [] { return QVariant(AppSettings::historyLimit()); };
    // An odd number blinks and the next even one is steady: block is 1 or 2, underline 3 or 4, and
    // a name that is not matched exactly, such as "Block", 5 or 6. Blinking turns off for a real
    // false; the text "no" leaves it on.
    const auto cursor = [] { return QVariant(AppSettings::cursorStyle()); };
    const auto k = [](const char* key) { return QString::fromLatin1(key); };
    // Numbers must be whole: 3000 and 3000.0 read as 3000, while 3000.5, the text "3000" and true
    // fall back to 2000. Booleans must be stored as booleans, so 0 and "false" both read as the
    // default true. The base address loses outer spaces and tabs, then one slash: a base ending in
    // "/" and a tab joins cleanly, while one ending in "//" keeps a slash and gives
    // "//chat/completions". A trailing line break is not trimmed, and the address then fails to
    // parse.
    const QList<Row> rows = {
        {"exact custom provider", {{k("vorel.aiProvider"), QStringLiteral("custom")}}, provider, true},
        {"capitalised provider is the built-in one", {{k("vorel.aiProvider"), QStringLiteral("Custom")}}, provider, false},
        {"base URL trimmed of spaces and one slash", {{k("vorel.aiBaseURL"), QStringLiteral("  ") + base + QStringLiteral("/\t")}},
         endpoint, base + QStringLiteral("/chat/completions")},
        {"two trailing slashes keep one", {{k("vorel.aiBaseURL"), base + QStringLiteral("//")}}, endpoint,
         base + QStringLiteral("//chat/completions")},
        {"a line break does not parse", {{k("vorel.aiBaseURL"), base + QStringLiteral("\n")}}, endpoint, QVariant()},
        {"empty base gives the bare path", {{k("vorel.aiBaseURL"), QString()}}, endpoint, QStringLiteral("/chat/completions")},
        {"base URL stored as data reads the default", {{k("vorel.aiBaseURL"), QByteArray("https://x")}}, endpoint,
         QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {"history limit as text", {{k("vorel.historyLimit"), QStringLiteral("3000")}}, history, 2000},
        {"history limit as integer", {{k("vorel.historyLimit"), 3000}}, history, 3000},
        {"history limit as exact double", {{k("vorel.historyLimit"), 3000.0}}, history, 3000},
        {"history limit with a fraction", {{k("vorel.historyLimit"), 3000.5}}, history, 2000},
        {"history limit as Boolean", {{k("vorel.historyLimit"), true}}, history, 2000},
        {"scrollback", {{k("vorel.scrollback"), 100000}}, [] { return QVariant(AppSettings::scrollback()); }, 100000},
        {"grace until quit", {{k("vorel.vaultAuthGrace"), -1}}, [] { return QVariant(AppSettings::vaultAuthGrace()); }, -1},
        {"Boolean stored as integer reads the default", {{k("vorel.mouseReporting"), 0}},
         [] { return QVariant(AppSettings::mouseReporting()); }, true},
        {"Boolean stored as text reads the default", {{k("vorel.crashPrompt"), QStringLiteral("false")}},
         [] { return QVariant(AppSettings::crashPrompt()); }, true},
        {"crash prompts off", {{k("vorel.crashPrompt"), false}}, [] { return QVariant(AppSettings::crashPrompt()); }, false},
        {"Alt as Meta off stays off", {{k("vorel.optionAsMeta"), false}}, [] { return QVariant(AppSettings::optionAsMeta()); }, false},
        {"block blinking", {{k("vorel.cursorStyle"), QStringLiteral("block")}}, cursor, 1},
        {"block steady", {{k("vorel.cursorStyle"), QStringLiteral("block")}, {k("vorel.cursorBlink"), false}}, cursor, 2},
        {"underline blinking", {{k("vorel.cursorStyle"), QStringLiteral("underline")}}, cursor, 3},
        {"underline steady", {{k("vorel.cursorStyle"), QStringLiteral("underline")}, {k("vorel.cursorBlink"), false}}, cursor, 4},
        {"Block is not block", {{k("vorel.cursorStyle"), QStringLiteral("Block")}}, cursor, 5},
        {"Block steady", {{k("vorel.cursorStyle"), QStringLiteral("Block")}, {k("vorel.cursorBlink"), false}}, cursor, 6},
        {"blink stored as text counts as on", {{k("vorel.cursorStyle"), QStringLiteral("block")}, {k("vorel.cursorBlink"), QStringLiteral("no")}},
         cursor, 1},
        {"empty editor path", {{k("vorel.defaultEditorApp"), QString()}},
         [] { return QVariant::fromValue(AppSettings::defaultEditorName().value_or(QStringLiteral("<none>"))); },
         QStringLiteral("<none>")},
        {"editor path names the program", {{k("vorel.defaultEditorApp"), QStringLiteral("/usr/bin/gedit")}},
         [] { return QVariant::fromValue(AppSettings::defaultEditorName().value_or(QStringLiteral("<none>"))); },
         QStringLiteral("gedit")},
        {"missing desktop entry keeps its base name", {{k("vorel.defaultEditorApp"), QStringLiteral("/nowhere/org.gnome.TextEditor.desktop")}},
         [] { return QVariant::fromValue(AppSettings::defaultEditorName().value_or(QStringLiteral("<none>"))); },
         QStringLiteral("org.gnome.TextEditor")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Per row, not per test: a cursorBlink of false left by "block steady" would turn the next
        // row's 3 into a 4.
        clearDomain();
        // A failed store has to stop the test, because many rows expect the default and would pass
        // with nothing stored.
        for (const auto& [key, value] : row.stored) ASSERT_TRUE(UserDefaults::setValue(key, value));
        EXPECT_EQ(row.read(), row.expected);
    }
}

TEST(AppSettings, EditorDesktopEntryShowsItsName)
{
    const QString path = QString::fromStdString(vorel::test::makeTempDir("apps")) + QStringLiteral("/editor.desktop");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Holds three names: the plain one, a Turkish one and one in an action's group. The expected
    // result shows that neither the translation nor the later group replaces the first.
    file.write("[Desktop Entry]\nType=Application\nName=Text Editor\nName[tr]=Metin\n[Desktop Action new]\nName=New\n");
    // Closed before the getter reads the path, so that the buffered text is in the file.
    file.close();
    UserDefaults::setValue(QStringLiteral("vorel.defaultEditorApp"), path);
    EXPECT_EQ(AppSettings::defaultEditorName(), QStringLiteral("Text Editor"));
}

TEST(AppSettings, SnippetsDecodeEntryByEntryAndUnreadableDataIsKeptAside)
{
    // The second entry has a non-ASCII name and an empty command; both must survive the round
    // trip, so an empty command does not count as a missing one.
    const QList<AppSettings::Snippet> list{{QUuid::createUuid(), QStringLiteral("Disk"), QStringLiteral("df -h")},
                                           {QUuid::createUuid(), QStringLiteral("Ünicode ✓"), QString()}};
    AppSettings::saveSnippets(list);
    EXPECT_EQ(AppSettings::snippets(), list);
    const QByteArray stored = *UserDefaults::storedData(QStringLiteral("vorel.snippets"));
    // Pins the stored form: ids in upper case without braces, and the JSON on a single line.
    EXPECT_TRUE(stored.contains(list.first().id.toString(QUuid::WithoutBraces).toUpper().toUtf8())) << stored.constData();
    EXPECT_FALSE(stored.contains('\n'));
    EXPECT_FALSE(UserDefaults::contains(AppSettings::snippetsSetAsideKey())); // nothing unreadable so far

    const QUuid good(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // The first case keeps one of its two entries. The other four read as an empty list: broken
    // JSON, an object where an array is needed, an id that is no UUID, and text in place of bytes.
    const struct {
        QVariant value;
        QList<AppSettings::Snippet> readable;
    } cases[] = {
        // One element lacks "command": only that one is lost to the reader.
        {QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"a","command":"ls"},{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FE","name":"b"}])"),
         {{good, QStringLiteral("a"), QStringLiteral("ls")}}},
        {QByteArray("not json"), {}},
        {QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"a","command":"ls"})"), {}},
        {QByteArray(R"([{"id":"nope","name":"a","command":"ls"}])"), {}},
        // The same JSON as text rather than data does not count.
        {QStringLiteral(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"a","command":"ls"}])"), {}},
    };
    for (const auto& [value, readable] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        // Removed for each case, so that the copy checked at the end comes from this case's save
        // and not from the one before.
        UserDefaults::remove(AppSettings::snippetsSetAsideKey());
        UserDefaults::setValue(QStringLiteral("vorel.snippets"), value);
        EXPECT_EQ(AppSettings::snippets(), readable);
        EXPECT_EQ(UserDefaults::value(QStringLiteral("vorel.snippets")), value); // reading changes nothing

        // The first change keeps what it cannot read aside, then stores the list.
        QList<AppSettings::Snippet> changed = readable;
        changed.append({QUuid::createUuid(), QStringLiteral("New"), QString()});
        AppSettings::saveSnippets(changed);
        EXPECT_EQ(AppSettings::snippets(), changed);
        // The whole original value is kept with its type, including the entries that could be
        // read. In the first case both elements are there, not just the one without a command.
        EXPECT_EQ(UserDefaults::value(AppSettings::snippetsSetAsideKey()), value);
    }
}

TEST(AppSettings, WebAddressesAreHttpsWithTheirPaths)
{
    // Taking the addresses works because these getters return references; one that returned by
    // value would not compile here.
    for (const QUrl* url : {&AppSettings::feedbackURL(), &AppSettings::usagePingURL(), &AppSettings::privacyPolicyURL(),
                            &AppSettings::whatsNewURL(), &AppSettings::chromeExtensionURL(),
                            &AppSettings::firefoxExtensionURL()}) {
        EXPECT_TRUE(url->isValid());
        EXPECT_EQ(url->scheme(), QStringLiteral("https"));
        EXPECT_FALSE(url->host().isEmpty());
    }
    EXPECT_EQ(AppSettings::whatsNewURL().path(), QStringLiteral("/whatsnew/whatsnew.json"));
    EXPECT_EQ(AppSettings::chromeExtensionURL().path(),
              QStringLiteral("/detail/vorel-kasa/mlkjihgfedcbaponmlkjihgfedcbapon"));
}

} // namespace
