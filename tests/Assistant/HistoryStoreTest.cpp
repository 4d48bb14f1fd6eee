#include "Assistant/ArchiveSearch.h"
#include "Assistant/HistoryFileFormat.h"
#include "Assistant/HistoryStore.h"
#include "AssistantTestSupport.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/UserDefaults.h"

#include <QTimeZone>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lets the writer and the results it posts back run to the end.
void settle(HistoryStore& store)
{
    for (int i = 0; i < 10; ++i) {
        store.flush();
        QCoreApplication::processEvents();
    }
}

// Waits, on the event loop, until history.json has been read.
bool loaded(const HistoryStore& store)
{
    return vorel::test::pumpUntil([&] { return store.isLoaded(); }, std::chrono::seconds(60));
}

QJsonArray savedEntries(HistoryStore& store)
{
    settle(store);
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
    EXPECT_EQ(store.entries().size(), 1);
    // A decomposed "é" is the same command as the composed one.
    const auto cafe = store.record(QStringLiteral("echo caf\u00e9"), std::nullopt, QString());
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
    settle(store);
    EXPECT_FALSE(QFile::exists(store.fileName()));
}

TEST(HistoryStore, WritesTheFileFormatAndReadsItBack)
{
    const QUuid connection = QUuid::createUuid();
    QUuid id;
    {
        HistoryStore store;
        id = *store.record(QStringLiteral("uptime"), connection, QStringLiteral("db"));
        store.record(QStringLiteral("whoami"), std::nullopt, QString());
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
    ASSERT_TRUE(loaded(reloaded));
    ASSERT_EQ(reloaded.entries().size(), 2);
    EXPECT_EQ(reloaded.entries()[1].id, id);
    EXPECT_EQ(reloaded.entries()[1].output, QStringLiteral(" 10:00 up"));
    EXPECT_EQ(reloaded.entries()[1].exitCode, 0);
}

TEST(HistoryStore, AttachingKeepsWhatIsNotGivenAndIgnoresUnknownEntries)
{
    HistoryStore store;
    const QUuid id = *store.record(QStringLiteral("make"), std::nullopt, QString());
    store.attachResult(QStringLiteral("built"), std::nullopt, id);
    store.attachResult(std::nullopt, 2, id);
    EXPECT_EQ(store.entries().front().output, QStringLiteral("built"));
    EXPECT_EQ(store.entries().front().exitCode, 2);

    settle(store);
    const QByteArray before = readFile(store.fileName());
    store.attachResult(QStringLiteral("lost"), 1, QUuid::createUuid());
    settle(store);
    EXPECT_EQ(readFile(store.fileName()), before);
}

TEST(HistoryStore, KeepsAtLeastFiftyAndMovesTheOldestToTheArchive)
{
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.historyLimit"), qint64(10)));
    EXPECT_EQ(HistoryStore::effectiveLimit(), 50);
    HistoryStore store;
    QUuid oldest;
    for (int i = 0; i < 50; ++i) {
        const QUuid id = *store.record(QStringLiteral("cmd %1").arg(i), std::nullopt, QString());
        if (i == 0) oldest = id;
    }
    settle(store);
    EXPECT_FALSE(QFile::exists(store.archiveFileName()));
    store.record(QStringLiteral("cmd 50"), std::nullopt, QString());
    settle(store);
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

    ASSERT_TRUE(UserDefaults::remove(QStringLiteral("vorel.historyLimit")));
    EXPECT_EQ(HistoryStore::effectiveLimit(), 2000);
}

TEST(HistoryStore, UndecodableEntriesCostOnlyThemselvesAndTheOriginalIsKeptAside)
{
    const QString path = QDir(dataDirectory()).filePath("history.json");
    // The middle entry lacks connectionName; the others still load.
    writeFile(path, R"([
  {"id":"6F1C2F4E-9B9A-4C8E-8D3A-0D2A1B3C4D5E","command":"ls","connectionName":"","timestamp":"2024-05-01T09:30:00Z"},
  {"id":"7F1C2F4E-9B9A-4C8E-8D3A-0D2A1B3C4D5E","command":"pwd","timestamp":"2024-05-01T09:29:00Z"},
  {"id":"8f1c2f4e-9b9a-4c8e-8d3a-0d2a1b3c4d5e","command":"id","connectionName":"db","timestamp":"2024-05-01T09:28:00Z","output":null,"exitCode":3}
])");
    const QByteArray original = readFile(path);
    {
        HistoryStore store;
        ASSERT_TRUE(loaded(store));
        ASSERT_EQ(store.entries().size(), 2);
        EXPECT_EQ(store.entries()[1].exitCode, 3);
        EXPECT_FALSE(store.entries()[1].output);
        settle(store);
    }
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("history.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(QFileInfo(path).absolutePath()).filePath(aside[0])), original);
    EXPECT_TRUE(setAsideFiles().join(' ').contains(aside[0])); // the main window tells the user
    // The fresh file holds what decoded, so the next start loses nothing more.
    HistoryStore reloaded;
    ASSERT_TRUE(loaded(reloaded));
    EXPECT_EQ(reloaded.entries().size(), 2);

    // A file that is not an array at all is set aside and the history starts empty.
    writeFile(path, "{\"not\":\"a list\"}");
    HistoryStore fresh;
    ASSERT_TRUE(loaded(fresh));
    EXPECT_TRUE(fresh.entries().isEmpty());
    EXPECT_EQ(savedEntries(fresh).size(), 0);
    EXPECT_EQ(setAsideFiles().size(), 2);
}

TEST(HistoryStore, EntriesLeaveTheLiveListOnlyOnceArchivedAndStayBoundedMeanwhile)
{
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.historyLimit"), qint64(50)));
    HistoryStore store;
    // A folder where the archive should be: nothing can be appended.
    ASSERT_TRUE(QDir().mkpath(store.archiveFileName()));
    QStringList notices;
    QObject::connect(&store, &HistoryStore::notice, [&](const QString& text) { notices << text; });
    for (int i = 0; i < 130; ++i) {
        store.record(QStringLiteral("cmd %1").arg(i), std::nullopt, QString());
        settle(store);
    }
    // Twice the limit is kept, newest first; the user was told once.
    ASSERT_EQ(store.entries().size(), 100);
    EXPECT_EQ(store.entries().front().command, QStringLiteral("cmd 129"));
    EXPECT_EQ(store.entries().back().command, QStringLiteral("cmd 30"));
    EXPECT_EQ(savedEntries(store).size(), 100);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("The history archive could not be written")));

    // Once it can be written, the whole excess goes in one batch and leaves.
    ASSERT_TRUE(QDir(store.archiveFileName()).removeRecursively());
    store.record(QStringLiteral("cmd 130"), std::nullopt, QString());
    settle(store);
    EXPECT_EQ(store.entries().size(), 50);
    EXPECT_EQ(savedEntries(store).size(), 50);
    const QList<QByteArray> lines = readFile(store.archiveFileName()).split('\n');
    ASSERT_EQ(lines.size(), 52); // 51 lines and the final line feed
    EXPECT_TRUE(lines[0].contains("\"cmd 80\""));
    EXPECT_TRUE(lines[50].contains("\"cmd 30\""));
}

TEST(HistoryStore, FilesArePrivateAndATornArchiveLineStaysApart)
{
    HistoryStore store;
    // A line torn by an earlier crash: no final line feed.
    writeFile(store.archiveFileName(), "{\"id\":\"6F1C2F4E-9B9A-4C8E-8D3A-0D2A1B3C4D5E\",\"comm");
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.historyLimit"), qint64(50)));
    for (int i = 0; i < 51; ++i) store.record(QStringLiteral("step %1").arg(i), std::nullopt, QString());
    settle(store);
    const QList<QByteArray> lines = readFile(store.archiveFileName()).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith("{") && lines[1].contains("\"step 0\""));

    for (const QString& file : {store.fileName(), store.archiveFileName()}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << file.toStdString();
    }

    auto* search = store.searchArchive(QStringLiteral("STEP 0"), &store);
    QList<HistoryEntry> found;
    QObject::connect(search, &ArchiveSearch::found, [&](const QList<HistoryEntry>& batch) { found += batch; });
    ASSERT_TRUE(vorel::test::pumpUntil([&] { return search->isFinished(); }));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].command, QStringLiteral("step 0"));
}

TEST(HistoryStore, SearchesStreamTheArchiveNewestFirstAndClearKeepsIt)
{
    HistoryStore store;
    // Many matches (more than one batch), blank lines, a garbled line and no final line feed.
    QByteArray archive;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    for (int i = 0; i < 1000; ++i) {
        HistoryEntry entry{QUuid::createUuid(), QStringLiteral("deploy build-%1").arg(i), std::nullopt, QString(),
            start.addSecs(i), std::nullopt, std::nullopt};
        archive += QJsonDocument(entry.toJson(DateForm::referenceSeconds)).toJson(QJsonDocument::Compact) + "\n";
        if (i == 500) archive += "\n\n{garbled\n";
    }
    archive.chop(1);
    writeFile(store.archiveFileName(), archive);
    store.record(QStringLiteral("deploy now"), std::nullopt, QString());

    EXPECT_EQ(store.searchArchive(QStringLiteral("   "), &store), nullptr);
    EXPECT_EQ(store.filtered(QStringLiteral("  ")).size(), 1);
    EXPECT_EQ(store.filtered(QStringLiteral("DEPLOY")).size(), 1);
    EXPECT_TRUE(store.filtered(QStringLiteral(" deploy")).isEmpty()); // the live filter keeps the spaces

    store.clear();
    settle(store);
    EXPECT_TRUE(store.entries().isEmpty());
    auto* search = store.searchArchive(QStringLiteral(" DEPLOY BUILD "), &store);
    int batches = 0;
    QList<HistoryEntry> found;
    QObject::connect(search, &ArchiveSearch::found, [&](const QList<HistoryEntry>& batch) {
        found += batch;
        ++batches;
    });
    ASSERT_TRUE(vorel::test::pumpUntil([&] { return search->isFinished(); }));
    ASSERT_EQ(found.size(), 1000);
    EXPECT_GT(batches, 1);
    EXPECT_EQ(found.front().command, QStringLiteral("deploy build-999"));
    EXPECT_EQ(found.back().command, QStringLiteral("deploy build-0"));

    // A search dropped while it reads delivers nothing afterwards.
    int late = 0;
    auto* dropped = store.searchArchive(QStringLiteral("deploy"), &store);
    QObject::connect(dropped, &ArchiveSearch::found, [&] { ++late; });
    delete dropped;
    vorel::test::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(late, 0);

    // Deleting the archive is its own operation.
    std::optional<bool> deleted;
    store.deleteArchive([&](bool ok) { deleted = ok; });
    ASSERT_TRUE(vorel::test::pumpUntil([&] { return deleted.has_value(); }));
    EXPECT_TRUE(*deleted);
    EXPECT_FALSE(QFile::exists(store.archiveFileName()));
}

TEST(HistoryStore, SavesAreCoalescedAndAllReachTheDiskAtQuit)
{
    {
        HistoryStore store;
        for (int i = 0; i < 300; ++i) {
            const QUuid id = *store.record(QStringLiteral("job %1").arg(i), std::nullopt, QString());
            store.attachResult(QStringLiteral("out %1").arg(i), i % 3, id);
        }
    } // the store's end flushes
    HistoryStore reloaded;
    ASSERT_TRUE(loaded(reloaded));
    ASSERT_EQ(reloaded.entries().size(), 300);
    EXPECT_EQ(reloaded.entries().front().output, QStringLiteral("out 299"));
    EXPECT_EQ(reloaded.entries().front().exitCode, 299 % 3);
}

namespace {

// A history.json of `count` entries, "old 0" newest, each with `outputChars`
// characters of output.
QByteArray historyFileOf(int count, int outputChars)
{
    QList<HistoryEntry> entries;
    const QString output(outputChars, QLatin1Char('o'));
    for (int i = 0; i < count; ++i) {
        HistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.command = QStringLiteral("old %1").arg(i);
        entry.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc()).addSecs(-i);
        entry.output = output;
        entry.exitCode = i % 2;
        entries << entry;
    }
    return HistoryFileFormat::encodeLiveFile(entries);
}

// Counts the times a file named `name` is moved into `folder` (an atomic
// save puts the new file in place that way).
class ReplacementCounter {
public:
    ReplacementCounter(const QString& folder, QString name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(std::move(name))
    {
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CREATE);
    }
    ~ReplacementCounter() { ::close(m_fd); }

    // Files of that name put in place since the last call.
    int count()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len && QString::fromLocal8Bit(event->name) == m_name) ++m_count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return std::exchange(m_count, 0);
    }

private:
    int m_fd;
    QString m_name;
    int m_count = 0;
};

QStringList commandsOf(const QList<HistoryEntry>& entries)
{
    QStringList commands;
    for (const HistoryEntry& entry : entries) commands << entry.command;
    return commands;
}

} // namespace

// A history as long as the limit, with outputs: the store comes back before
// reading it, and what is done meanwhile lands in front of it once read,
// then the limit applies, with one save and nothing written before.
TEST(HistoryStore, ALargeHistoryIsReadAfterTheStoreIsUpAndChangesMeanwhileGoInFront)
{
    const QString path = QDir(dataDirectory()).filePath("history.json");
    writeFile(path, historyFileOf(2000, 4096));
    ReplacementCounter writes(QFileInfo(path).absolutePath(), QStringLiteral("history.json"));
    {
        HistoryStore store;
        // The read's result comes through the event loop, which has not run.
        EXPECT_FALSE(store.isLoaded());
        EXPECT_TRUE(store.entries().isEmpty());
        int entriesSignals = 0;
        QObject::connect(&store, &HistoryStore::entriesChanged, [&] { ++entriesSignals; });
        const QUuid first = *store.record(QStringLiteral("new 1"), std::nullopt, QString());
        const QUuid dropped = *store.record(QStringLiteral("dropped"), std::nullopt, QString());
        store.record(QStringLiteral("new 2"), std::nullopt, QString());
        store.record(QStringLiteral("new 3"), std::nullopt, QString());
        store.attachResult(QStringLiteral("done"), 0, first);
        store.deleteEntry(dropped);
        EXPECT_EQ(commandsOf(store.entries()), QStringList({"new 3", "new 2", "new 1"}));

        ASSERT_TRUE(loaded(store));
        EXPECT_GE(entriesSignals, 1);
        settle(store);
        // 2003 entries: the three oldest went to the archive.
        ASSERT_EQ(store.entries().size(), 2000);
        EXPECT_EQ(commandsOf(store.entries().mid(0, 4)), QStringList({"new 3", "new 2", "new 1", "old 0"}));
        EXPECT_EQ(store.entries()[2].output, QStringLiteral("done"));
        EXPECT_EQ(store.entries().back().command, QStringLiteral("old 1996"));
        EXPECT_EQ(store.entries()[3].output->size(), 4096);
        const QList<QByteArray> archived = readFile(store.archiveFileName()).split('\n');
        ASSERT_EQ(archived.size(), 4);
        EXPECT_TRUE(archived[0].contains("\"old 1997\""));
        EXPECT_TRUE(archived[2].contains("\"old 1999\""));
        const QJsonArray saved = savedEntries(store);
        ASSERT_EQ(saved.size(), 2000);
        EXPECT_EQ(saved[0].toObject().value("command").toString(), QStringLiteral("new 3"));
        EXPECT_EQ(writes.count(), 1);
    }
    EXPECT_EQ(writes.count(), 0); // nothing left to write at the end

    // A clear before the read drops the list read; what came after it stays.
    {
        HistoryStore store;
        store.record(QStringLiteral("before clear"), std::nullopt, QString());
        store.clear();
        store.record(QStringLiteral("after clear"), std::nullopt, QString());
        ASSERT_TRUE(loaded(store));
        EXPECT_EQ(commandsOf(store.entries()), QStringList({"after clear"}));
        EXPECT_EQ(savedEntries(store).size(), 1);
        EXPECT_EQ(writes.count(), 1);
    }
    // Without changes the read writes nothing.
    {
        HistoryStore store;
        ASSERT_TRUE(loaded(store));
        settle(store);
        EXPECT_EQ(commandsOf(store.entries()), QStringList({"after clear"}));
        EXPECT_EQ(writes.count(), 0);
    }
}

// Something at history.json that cannot be read as the history (not JSON,
// or a FIFO, whose open would wait for a writer) is set aside before the
// first write, and the read never blocks on it.
TEST(HistoryStore, AnUnreadableHistoryIsSetAsideBeforeTheFirstWrite)
{
    const QString path = QDir(dataDirectory()).filePath("history.json");
    const QString folder = QFileInfo(path).absolutePath();
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "garbage");
        for (const QString& aside : QDir(folder).entryList({QStringLiteral("history.json*")}, QDir::Files | QDir::System))
            QFile::remove(QDir(folder).filePath(aside));
        if (fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            writeFile(path, "[{\"id\": garbage");
        {
            HistoryStore store;
            store.record(QStringLiteral("kept"), std::nullopt, QString());
            ASSERT_TRUE(loaded(store));
            EXPECT_EQ(commandsOf(store.entries()), QStringList({"kept"}));
            EXPECT_EQ(savedEntries(store).size(), 1);
        }
        const QStringList aside = QDir(folder).entryList({QStringLiteral("history.json.unreadable-*")},
            QDir::Files | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        const QFileInfo kept(QDir(folder).filePath(aside[0]));
        if (fifo)
            EXPECT_FALSE(kept.isFile());
        else
            EXPECT_EQ(readFile(kept.filePath()), "[{\"id\": garbage");
    }
}

// history.json is split into its elements without the whole document: the
// split must agree with a whole-document parse on where elements are and
// what is malformed.
TEST(HistoryStore, TheFileIsReadElementByElementAsAWholeParseWould)
{
    const QByteArray entry = R"({"id":"6F1C2F4E-9B9A-4C8E-8D3A-0D2A1B3C4D5E","command":"echo \"]}\" [{","connectionName":"","timestamp":"2024-05-01T09:30:00Z"})";
    struct Case {
        QByteArray text;
        qsizetype entries;
        qsizetype skipped;
    };
    const Case cases[] = {
        {"[]", 0, 0},
        {" \r\n\t[ ] \n", 0, 0},
        {"\xEF\xBB\xBF[" + entry + "]", 1, 0},
        {"[" + entry + ",\n " + entry + "]", 2, 0},
        {"[1, \"x\", null, [" + entry + "], {}, " + entry + "]", 1, 5},
        {"[" + entry + ",]", 0, 1},
        {"[," + entry + "]", 0, 1},
        {"[" + entry, 0, 1},
        {"[" + entry + "] x", 0, 1},
        {"[" + entry + "][]", 0, 1},
        {"[" + entry + " " + entry + "]", 0, 1},
        {"[tru]", 0, 1},
        {"[1 2]", 0, 1},
        {"[{\"id\": }]", 0, 1},
        {"[\"unterminated]", 0, 1},
        {"{}", 0, 1},
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        const HistoryFileFormat::LiveFile file = HistoryFileFormat::decodeLiveFile(c.text);
        EXPECT_EQ(file.entries.size(), c.entries) << c.text.toStdString();
        EXPECT_EQ(file.skipped, c.skipped) << c.text.toStdString();
        if (file.entries.size() == 1) {
            EXPECT_EQ(file.entries[0].command, QStringLiteral("echo \"]}\" [{"));
        }
    }
}
