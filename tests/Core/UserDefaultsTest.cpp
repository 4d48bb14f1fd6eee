/*
 * Checks the settings store from both ends: what its static calls write is read back through those
 * calls and through a second QSettings on a copy of the file, and files written by hand are read
 * through the same calls. The tests share one path, `UserDefaults::path()`, and some write that
 * file directly before their first call to the store. Those that look for files set aside expect
 * exactly one or none, so they need a directory that holds none from earlier runs.
 */
#include "Core/DataDirectory.h"
#include "Core/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

using vorel::UserDefaults;

namespace {

// Opens the domain's file under a second name, so its values come from the
// file as written and not from Qt's in-process cache of the first.
std::unique_ptr<QSettings> reopenedFromDisk()
{
    // QSettings shares its loaded values among objects with the same file name, so the copy needs
    // a name not used before in this process; the milliseconds supply it.
    const QString copy = UserDefaults::path() + QStringLiteral(".copy-") +
                         QString::number(QDateTime::currentMSecsSinceEpoch());
    // QFile::copy refuses to overwrite, so a file already under this name has to go first.
    QFile::remove(copy);
    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed copy the
    // settings below are simply empty, and the caller's own checks fail as well.
    EXPECT_TRUE(QFile::copy(UserDefaults::path(), copy));
    return std::make_unique<QSettings>(copy, UserDefaults::format());
}

TEST(UserDefaults, ValuesKeepTheirTypesThroughTheFile)
{
    const QVariantMap nested{{QStringLiteral("n"), 1}, {QStringLiteral("s"), QStringLiteral("x")}};
    // The 250 milliseconds show that the file keeps fractions of a second.
    const QDateTime when = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0, 250), QTimeZone::utc());
    // `readType` is listed apart from the value because the two can differ: 3000 goes in as an int
    // and comes back as a LongLong. The data entry gives its length, 12, because its ten
    // characters of text are followed by a zero byte and 0xff, and without a length the array
    // would end at the zero.
    const struct {
        const char* key;
        QVariant value;
        QMetaType::Type readType;
    } cases[] = {
        {"vorel.flag", true, QMetaType::Bool},
        {"vorel.integer", 3000, QMetaType::LongLong},
        {"vorel.textNumber", QStringLiteral("3000"), QMetaType::QString},
        {"vorel.wholeDouble", 13.0, QMetaType::Double},
        {"vorel.double", 13.5, QMetaType::Double},
        {"vorel.emptyText", QString(), QMetaType::QString},
        {"vorel.list", QStringList{QStringLiteral("tr"), QString()}, QMetaType::QStringList},
        {"vorel.dictionary", QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}}, QMetaType::QVariantMap},
        {"vorel.data", QByteArray("[{\"id\":1}]\0\xff", 12), QMetaType::QByteArray},
        {"vorel.date", when, QMetaType::QDateTime},
        {"vorel.nested", QVariantList{1, nested}, QMetaType::QVariantList},
    };
    // All values go into one file before it is reopened, so each has to survive the writes that
    // follow it.
    for (const auto& c : cases) ASSERT_TRUE(UserDefaults::setValue(QLatin1String(c.key), c.value)) << c.key;

    const auto reopened = reopenedFromDisk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QVariant read = reopened->value(QLatin1String(c.key));
        // The type is checked on its own because QVariant compares numbers by value: an integer 13
        // would equal the 13.0 that was stored.
        EXPECT_EQ(read.metaType().id(), c.readType);
        if (c.readType == QMetaType::LongLong)
            EXPECT_EQ(read.toLongLong(), c.value.toLongLong());
        else
            EXPECT_EQ(read, c.value);
    }

    // The file is plain JSON a person can read, each value tagged with its type.
    QFile file(UserDefaults::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Text that does not parse gives a null document and so an empty object, which makes the two
    // lookups below fail.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // The tag keeps the two 3000s apart: the number is stored as {"integer": 3000}, the text as
    // {"string": "3000"}.
    EXPECT_EQ(root.value(QStringLiteral("vorel.integer")).toObject(), (QJsonObject{{QStringLiteral("integer"), 3000}}));
    EXPECT_EQ(root.value(QStringLiteral("vorel.textNumber")).toObject(),
              (QJsonObject{{QStringLiteral("string"), QStringLiteral("3000")}}));
}

// A typed getter answers nullopt for a value of another type instead of converting it. The one
// crossing allowed here is a double without a fraction read as an integer.
TEST(UserDefaults, TypedReadsAcceptOnlyTheirOwnType)
{
    UserDefaults::setValue(QStringLiteral("k.int"), 3000);
    UserDefaults::setValue(QStringLiteral("k.exact"), 3000.0);
    UserDefaults::setValue(QStringLiteral("k.fraction"), 3000.5);
    UserDefaults::setValue(QStringLiteral("k.text"), QStringLiteral("3000"));
    UserDefaults::setValue(QStringLiteral("k.bool"), true);
    UserDefaults::setValue(QStringLiteral("k.data"), QByteArray("x"));
    const auto disk = reopenedFromDisk(); // the same rules hold for values read back from the file
    // Shows that 3000.0 was not turned into an integer on its way to the file.
    ASSERT_EQ(disk->value(QStringLiteral("k.exact")).metaType().id(), QMetaType::Double);

    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("k.int")), 3000);
    // 3000.0 is stored as a double but reads as the integer 3000; 3000.5 on the next line would
    // lose its half and gives nullopt.
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("k.exact")), 3000);
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("k.fraction")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("k.text")), std::nullopt);
    // A Boolean is not taken for 1, and below, the integer 3000 is not taken for true.
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("k.bool")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedDouble(QStringLiteral("k.fraction")), 3000.5);
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("k.int")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("k.bool")), true);
    // QVariant converts freely between text and bytes, so the refusal is checked in both
    // directions.
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("k.data")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedData(QStringLiteral("k.text")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedData(QStringLiteral("k.data")), QByteArray("x"));
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("k.missing")), std::nullopt);

    // The plain Boolean read is lenient, as for keys without a typed getter.
    EXPECT_TRUE(UserDefaults::boolValue(QStringLiteral("k.int")));
    // QVariant's own toBool would call the bytes "x" true, so the lenient read has a narrower rule
    // than that conversion.
    EXPECT_FALSE(UserDefaults::boolValue(QStringLiteral("k.data")));
    EXPECT_FALSE(UserDefaults::boolValue(QStringLiteral("k.missing")));

    ASSERT_TRUE(UserDefaults::remove(QStringLiteral("k.bool")));
    EXPECT_FALSE(UserDefaults::contains(QStringLiteral("k.bool")));
}

TEST(UserDefaults, DamagedFileIsSetAsideNotOverwritten)
{
    const QString path = UserDefaults::path();
    // Nothing has been stored yet, and QFile does not create missing directories.
    QDir().mkpath(QFileInfo(path).path());
    {
        // The inner scope closes the file, which flushes it, before the store first touches it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text stops inside the first value, so the document as a whole cannot be parsed.
        file.write("{ \"vorel.scrollback\": {\"integer\": 100");
    }
    // The write has to succeed on top of the damaged file, and its value has to be readable at
    // once.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.crashPrompt"), false));
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.crashPrompt")), false);

    // entryList returns bare names, so the directory is put in front again below.
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("settings.json.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path).path() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file set aside must match byte for byte, broken end included.
    EXPECT_EQ(kept.readAll(), QByteArray("{ \"vorel.scrollback\": {\"integer\": 100"));
}

TEST(UserDefaults, ValuesWrittenByHandReadAsTheirOwnJsonType)
{
    const QString path = UserDefaults::path();
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // All values but the last are plain JSON; "tagged" has the form the store itself writes,
        // so both forms are read from one file.
        file.write(R"({"vorel.scrollback": 10000, "vorel.historyLimit": "3000", "vorel.cursorBlink": false,
                      "terminalFontSize": 14.5, "vorel.cursorStyle": "block",
                      "vorel.browserIgnoredDomains": ["a.example", "b.example"],
                      "vorel.osHints": {"k": "linux"}, "tagged": {"integer": 7}})");
    }
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("vorel.scrollback")), 10000);
    // No conversion: a text that looks like a number is still a text.
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("vorel.historyLimit")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("vorel.historyLimit")), QStringLiteral("3000"));
    EXPECT_EQ(UserDefaults::storedBool(QStringLiteral("vorel.cursorBlink")), false);
    EXPECT_EQ(UserDefaults::storedDouble(QStringLiteral("terminalFontSize")), 14.5);
    // 14.5 has a fraction, so it reads as a double but not as an integer.
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("terminalFontSize")), std::nullopt);
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("vorel.cursorStyle")), QStringLiteral("block"));
    EXPECT_EQ(UserDefaults::storedStringList(QStringLiteral("vorel.browserIgnoredDomains")),
              (QStringList{QStringLiteral("a.example"), QStringLiteral("b.example")}));
    // An object whose single key is not a type tag is a map. {"integer": 7} below has the same
    // shape, but its key is a tag, so it reads as the number 7.
    EXPECT_EQ(UserDefaults::value(QStringLiteral("vorel.osHints")), (QVariantMap{{QStringLiteral("k"), QStringLiteral("linux")}}));
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("tagged")), 7);

    // Written back, they keep their values; nothing was set aside.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.crashPrompt"), false));
    // The write above concerned another key, so this shows that rewriting the file carries the
    // untouched values along.
    const auto reopened = reopenedFromDisk();
    EXPECT_EQ(reopened->value(QStringLiteral("vorel.scrollback")).toLongLong(), 10000);
    EXPECT_EQ(reopened->value(QStringLiteral("vorel.historyLimit")), QVariant(QStringLiteral("3000")));
    EXPECT_TRUE(QDir(QFileInfo(path).path()).entryList({QStringLiteral("settings.json.unreadable-*")}).isEmpty());
}

TEST(UserDefaults, UnreadableEntriesAreSkippedAndTheOriginalIsCopiedAsideBeforeItIsRewritten)
{
    const QString path = UserDefaults::path();
    QDir().mkpath(QFileInfo(path).path());
    // This document parses, unlike a truncated one, so entries fail one by one: a fraction under
    // "integer", text under "bool", a bare null, unusable text under "data", a number in a string
    // map and a list containing null. Only "ok" and "plain" can be read.
    const QByteArray original = R"({"a": {"integer": 2.5}, "b": {"bool": "yes"}, "c": null, "d": {"data": "!!"},
                      "e": {"stringMap": {"x": 1}}, "f": [1, null], "ok": {"integer": 9}, "plain": 7})";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    const auto domain = UserDefaults::settings();
    EXPECT_EQ(domain->allKeys(), (QStringList{QStringLiteral("ok"), QStringLiteral("plain")}));
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("ok")), 9);
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("plain")), 7);

    // The next write leaves the unreadable entries out; the copy keeps them,
    // and is among the files the start-up alert names.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.crashPrompt"), false));
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({QStringLiteral("settings.json.unreadable-*")});
    // Dropping single entries must also leave exactly one copy behind.
    ASSERT_EQ(aside.size(), 1);
    const QString copy = QFileInfo(path).path() + QLatin1Char('/') + aside.first();
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Equality with the original shows that the copy was taken before the rewrite removed
    // anything.
    EXPECT_EQ(kept.readAll(), original);
    EXPECT_TRUE(vorel::setAsideFiles().contains(copy));
    EXPECT_EQ(UserDefaults::storedInteger(QStringLiteral("plain")), 7);
}

} // namespace
