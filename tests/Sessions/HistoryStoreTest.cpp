/*
 * Drives HistoryStore through its public calls and compares what it keeps in memory with the JSON
 * it leaves on disk. The store takes no path, so a store, its successor and the direct reads here
 * all meet at history.json in the data directory. Exact counts therefore hold only when a case
 * begins without saved history, or with a file it wrote itself. Ids returned by record tie the
 * steps together: they show whether a repeat was merged, say which entry receives a result, and
 * identify the entry that reached the archive.
 */
#include "Assistant/HistoryStore.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

// A file that cannot be opened reads as empty bytes, so where absence itself matters the cases ask
// QFile::exists instead.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that does not parse gives an empty array, so a broken save shows up as a wrong size. No
// flush precedes the read: the store must have saved by then.
QJsonArray savedEntries(const HistoryStore& store)
{
    return QJsonDocument::fromJson(readFile(store.fileName())).array();
}

} // namespace

TEST(HistoryStore, RecordsTrimmedCommandsAndGivesTheNewestEntryForARepeat)
{
    HistoryStore store;
    const QUuid connection = QUuid::createUuid();
    const auto first = store.record(QStringLiteral("  ls -l \n"), connection, QStringLiteral("web"));
    ASSERT_TRUE(first);
    EXPECT_EQ(store.entries().front().command, QStringLiteral("ls -l"));
    // The same command right after gives the same entry and changes nothing.
    EXPECT_EQ(store.record(QStringLiteral("ls -l"), connection, QStringLiteral("other")), first);
    // The repeat carried another connection name, so a differing name alone does not make a new
    // entry.
    EXPECT_EQ(store.entries().size(), 1);
    // A decomposed "é" is the same command as the composed one.
    const auto cafe = store.record(QStringLiteral("echo caf\u00e9"), std::nullopt, QString());
    // One code point (U+00E9) against two (e and U+0301): a plain QString comparison finds them
    // different, and would leave four entries below instead of three.
    EXPECT_EQ(store.record(QStringLiteral("echo cafe\u0301"), std::nullopt, QString()), cafe);
    // Only the newest entry is compared: an older command comes back as new.
    const auto again = store.record(QStringLiteral("ls -l"), connection, QStringLiteral("web"));
    EXPECT_NE(again, first);
    EXPECT_EQ(store.entries().size(), 3);

    // Blank commands record nothing.
    EXPECT_FALSE(store.record(QStringLiteral(" \t\n"), connection, QString()));
    EXPECT_EQ(store.entries().size(), 3);
}

TEST(HistoryStore, BlankCommandOnAFreshStoreWritesNoFile)
{
    HistoryStore store;
    EXPECT_FALSE(store.record(QString(), std::nullopt, QString()));
    EXPECT_FALSE(QFile::exists(store.fileName()));
}

TEST(HistoryStore, WritesTheFileFormatAndReadsItBack)
{
    const QUuid connection = QUuid::createUuid();
    QUuid id;
    {
        // The inner scope destroys this store before the file is read, so the later one can know
        // these entries only from disk.
        HistoryStore store;
        id = *store.record(QStringLiteral("uptime"), connection, QStringLiteral("db"));
        store.record(QStringLiteral("whoami"), std::nullopt, QString());
        // By now whoami is the newest entry, so the result has to find uptime by its id. The
        // leading space must survive: output is not trimmed as commands are.
        store.attachResult(QStringLiteral(" 10:00 up"), 0, id);
    }
    const QByteArray bytes = readFile(QDir(dataDirectory()).filePath("history.json"));
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    const QJsonObject newest = array[0].toObject();
    EXPECT_EQ(newest.value("command").toString(), QStringLiteral("whoami"));
    // Absent optional fields have no key at all, never null.
    EXPECT_FALSE(newest.contains("connectionId"));
    EXPECT_FALSE(newest.contains("output"));
    EXPECT_FALSE(newest.contains("exitCode"));
    const QJsonObject older = array[1].toObject();
    EXPECT_EQ(older.value("id").toString(), json::uuidString(id));
    EXPECT_EQ(older.value("connectionId").toString(), json::uuidString(connection));
    EXPECT_EQ(older.value("connectionName").toString(), QStringLiteral("db"));
    EXPECT_EQ(older.value("output").toString(), QStringLiteral(" 10:00 up"));
    EXPECT_EQ(older.value("exitCode").toInt(), 0);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(older.value("timestamp").toString()).hasMatch());

    HistoryStore reloaded;
    ASSERT_EQ(reloaded.entries().size(), 2);
    EXPECT_EQ(reloaded.entries()[1].id, id);
    EXPECT_EQ(reloaded.entries()[1].output, QStringLiteral(" 10:00 up"));
    // An optional equals 0 only when it holds a value, so this tells a saved zero from a missing
    // key, which toInt() above cannot.
    EXPECT_EQ(reloaded.entries()[1].exitCode, 0);
}

TEST(HistoryStore, AttachingKeepsWhatIsNotGivenAndIgnoresUnknownEntries)
{
    HistoryStore store;
    const QUuid id = *store.record(QStringLiteral("make"), std::nullopt, QString());
    // Each call gives one half of the result; std::nullopt means "not given" and must not erase
    // the other half.
    store.attachResult(QStringLiteral("built"), std::nullopt, id);
    store.attachResult(std::nullopt, 2, id);
    EXPECT_EQ(store.entries().front().output, QStringLiteral("built"));
    EXPECT_EQ(store.entries().front().exitCode, 2);

    const QByteArray before = readFile(store.fileName());
    store.attachResult(QStringLiteral("lost"), 1, QUuid::createUuid());
    EXPECT_EQ(readFile(store.fileName()), before);
}

TEST(HistoryStore, KeepsAtLeastFiftyAndMovesTheOldestToTheArchive)
{
    // A setting of 10 lies below the floor, so the limit in force becomes 50.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.historyLimit"), qint64(10)));
    EXPECT_EQ(HistoryStore::effectiveLimit(), 50);
    HistoryStore store;
    QUuid oldest;
    for (int i = 0; i < 50; ++i) {
        // The number keeps neighbouring commands different; equal ones would merge and the store
        // would never fill.
        const QUuid id = *store.record(QStringLiteral("cmd %1").arg(i), std::nullopt, QString());
        if (i == 0) oldest = id;
    }
    // Fifty entries exactly fill the limit; the 51st, cmd 50, is what pushes cmd 0 out.
    EXPECT_FALSE(QFile::exists(store.archiveFileName()));
    store.record(QStringLiteral("cmd 50"), std::nullopt, QString());
    EXPECT_EQ(store.entries().size(), 50);
    EXPECT_EQ(savedEntries(store).size(), 50);

    const QList<QByteArray> lines = readFile(store.archiveFileName()).split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and the final line feed
    EXPECT_TRUE(lines[1].isEmpty());
    const QJsonObject archived = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(archived.value("id").toString(), json::uuidString(oldest));
    EXPECT_EQ(archived.value("command").toString(), QStringLiteral("cmd 0"));
    // Archive dates are seconds since 2001, and the lines are compact.
    EXPECT_TRUE(archived.value("timestamp").isDouble());
    EXPECT_FALSE(lines[0].contains('\n') || lines[0].contains("  "));

    // The setting outlives the store, so it is removed here, which also brings the default limit
    // into view.
    ASSERT_TRUE(UserDefaults::remove(QStringLiteral("vorel.historyLimit")));
    EXPECT_EQ(HistoryStore::effectiveLimit(), 2000);
}

TEST(HistoryStore, AnUndecodableFileIsSetAsideAndTheHistoryStartsEmpty)
{
    // The path is built by hand because the bad file must be in place before a store exists.
    const QString path = QDir(dataDirectory()).filePath("history.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An entry without connectionName fails the whole file.
        file.write(R"([{"id":"6F1C2F4E-9B9A-4C8E-8D3A-0D2A1B3C4D5E","command":"ls","timestamp":"2024-05-01T09:30:00Z"}])");
    }
    const QByteArray original = readFile(path);
    HistoryStore store;
    EXPECT_TRUE(store.entries().isEmpty());
    // Saving a new entry must not overwrite the unreadable file, so the copy is looked for only
    // after this write.
    store.record(QStringLiteral("pwd"), std::nullopt, QString());
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(QFileInfo(path).absolutePath()).filePath(aside[0])), original);
    EXPECT_EQ(savedEntries(store).size(), 1);
}
