/*
 * Runs ConnectionStore against real files in the data directory and compares both its lists in
 * memory and what is on disk. Most tests write connections.json first and then construct the
 * store, which reads it at construction. Later changes from outside, made by the test itself or by
 * a second process, are noticed when the store next saves, and are merged or set aside at that
 * point. A rewrite from outside must therefore differ in time or size from what the store last
 * saw, which is why some tests sleep first.
 */
#include "Core/DataDirectory.h"
#include "LogCapture.h"
#include "StoreFixture.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>

#include <csignal>

using namespace vorel;
using namespace vorel::test;

namespace {

// Secrets a test does not want written: every field is left as it is.
ConnectionSecrets keyringUntouched()
{
    ConnectionSecrets secrets;
    secrets.unreadable = SecretField::password | SecretField::passphrase | SecretField::privateKey
                       | SecretField::gatewayPassword;
    return secrets;
}

void runSecondProcess(const QStringList& arguments)
{
    // The first element is the program itself, as argv[0]; the arguments follow it.
    std::vector<std::string> argv{VOREL_SAVE_LOOP_PATH};
    for (const QString& a : arguments) argv.push_back(a.toStdString());
    ChildProcess child(ProcessLaunch{argv, {}, {}, "/dev/null", "/dev/null", {}});
    // Waiting for the end means the file is completely written when the caller goes on. A failed
    // ASSERT leaves only this helper, and the calling test continues.
    ASSERT_TRUE(child.waitForExit(std::chrono::seconds(30)));
    ASSERT_TRUE(child.waitStatus().has_value());
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
    ASSERT_TRUE(WIFEXITED(*child.waitStatus()) && WEXITSTATUS(*child.waitStatus()) == 0);
}

// File systems keep modification times to the millisecond or better, but a
// rewrite of the same size inside one tick would look unchanged.
void letTheClockMove()
{
    QThread::msleep(20);
}

} // namespace

TEST(ConnectionStore, LoadsSortsAndChangesRecordsWritingOnlyWhenSomethingChanged)
{
    const SSHConnection beta = makeConnection("beta");
    const SSHConnection alpha = makeConnection("Alpha");
    const SSHConnection indexed = makeConnection("zulu", "General", 5);
    writeConnectionsFile({beta, alpha, indexed});

    ConnectionStore store;
    // A record with an index comes before those without one, so "zulu" with index 5 leads although
    // its name sorts last.
    EXPECT_EQ(names(store.connections()), (QStringList{"zulu", "Alpha", "beta"}));
    EXPECT_TRUE(store.setAsideFiles().isEmpty());
    const QByteArray loaded = fileBytes(store.filePath());

    // Unknown ids and the current colour write nothing.
    store.markConnected(QUuid::createUuid());
    store.setColorLabel(QUuid::createUuid(), TabColor::red);
    store.setColorLabel(alpha.id, TabColor::none);
    store.moveConnection(QUuid::createUuid(), "General", std::nullopt);
    store.moveConnectionToGroup(QUuid::createUuid(), "General");
    EXPECT_EQ(fileBytes(store.filePath()), loaded);

    // One second of slack, so that a time stored without its fraction still compares as later.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    store.markConnected(beta.id);
    store.setColorLabel(alpha.id, TabColor::green);
    const QList<SSHConnection> onDisk = readConnectionsFile();
    EXPECT_EQ(names(onDisk), (QStringList{"zulu", "Alpha", "beta"}));
    EXPECT_GE(*onDisk.at(2).lastConnectedAt, before);
    EXPECT_EQ(onDisk.at(1).colorLabel, TabColor::green);

    // Replacing keeps one record per id; a new record without index sorts after the indexed ones.
    SSHConnection renamed = beta;
    renamed.name = "aardvark";
    store.upsert(renamed, keyringUntouched());
    store.upsert(makeConnection("Middle"), keyringUntouched());
    // "aardvark" comes before "Alpha" because names are compared without regard to case; by
    // character code the capital A would be first.
    EXPECT_EQ(names(store.connections()), (QStringList{"zulu", "aardvark", "Alpha", "Middle"}));
    EXPECT_EQ(names(readConnectionsFile()), names(store.connections()));
}

TEST(ConnectionStore, ReordersInsideAGroupAndMovesBetweenGroups)
{
    const SSHConnection a = makeConnection("a", "Prod", 0);
    const SSHConnection b = makeConnection("b", " Prod ", 1);
    const SSHConnection c = makeConnection("c", "Prod");
    const SSHConnection other = makeConnection("other", "Lab", 7);
    writeConnectionsFile({a, b, c, other});
    ConnectionStore store;
    // The group is compared after trimming, so a with 0 and b with 1 both count and the next index
    // is 1 + 1 = 2. c has no index and adds nothing; a group without records starts at 0.
    EXPECT_EQ(store.nextSortIndex("  Prod"), 2);
    EXPECT_EQ(store.nextSortIndex("Empty"), 0);

    store.moveConnection(c.id, "Prod", a.id); // c before a
    EXPECT_EQ(names(store.connections()), (QStringList{"c", "a", "b", "other"}));
    store.moveConnection(c.id, "Prod", c.id); // its own id: last
    EXPECT_EQ(names(store.connections()), (QStringList{"a", "b", "c", "other"}));
    // The move numbers the group anew in its displayed order, which gives c an index it did not
    // have in the file: a, b, c end with c at 2.
    EXPECT_EQ(store.connection(c.id)->sortIndex, 2);
    EXPECT_EQ(store.connection(other.id)->sortIndex, 7); // other groups keep theirs

    store.moveConnectionToGroup(a.id, "Lab");
    EXPECT_EQ(store.connection(a.id)->group, QStringLiteral("Lab"));
    // A record moved to another group goes behind that group's largest index: other has 7, so a
    // gets 8.
    EXPECT_EQ(store.connection(a.id)->sortIndex, 8);
    EXPECT_EQ(names(readConnectionsFile()), (QStringList{"b", "c", "other", "a"}));

    // Already last in its normalized group: nothing changes and nothing is written.
    const QByteArray written = fileBytes(store.filePath());
    // Without the pause, a needless rewrite could not be told apart by its time; the comparison
    // below looks at the bytes.
    letTheClockMove();
    store.moveConnectionToGroup(a.id, "Lab");
    EXPECT_EQ(fileBytes(store.filePath()), written);
    // b's group was " Prod ": moving it to its own group normalizes it and puts it last.
    store.moveConnectionToGroup(b.id, "Prod");
    EXPECT_EQ(store.connection(b.id)->group, QStringLiteral("Prod"));
    // c still has index 2 in this group, so the last place is 3. The gap left by a is not closed.
    EXPECT_EQ(store.connection(b.id)->sortIndex, 3);
}

TEST(ConnectionStore, AHandEditedLargestSortIndexKeepsAMovedRecordLast)
{
    const SSHConnection top = makeConnection("top", "Lab", std::numeric_limits<qint64>::max());
    const SSHConnection moving = makeConnection("moving", "Prod", 0);
    // Works on the list passed in and returns a changed copy, so no store or file is needed. The
    // next index would be one past the largest qint64, which overflows, so the moved record gets
    // the maximum itself.
    const QList<SSHConnection> moved = ConnectionStore::movingToGroup(moving.id, "Lab", {top, moving});
    EXPECT_EQ(moved.at(1).group, QStringLiteral("Lab"));
    EXPECT_EQ(moved.at(1).sortIndex, std::numeric_limits<qint64>::max());
}

TEST(ConnectionStore, TakesOverRecordsASecondProcessAddedButKeepsItsOwnVersions)
{
    const SSHConnection mine = makeConnection("mine");
    writeConnectionsFile({mine});
    ConnectionStore store;

    // The store has already read the file with one record, so this append is a change it has not
    // seen.
    runSecondProcess({"append", "theirs"});
    // The other process also renames a record this store holds.
    QList<SSHConnection> disk = readConnectionsFile();
    ASSERT_EQ(disk.size(), 2);
    // The id stays the same and only the name differs, which makes this a conflicting version
    // rather than a new record.
    for (SSHConnection& c : disk)
        if (c.id == mine.id) c.name = "renamed elsewhere";
    writeConnectionsFile(disk);

    LogCapture log;
    // Any change that saves will do here. The merge goes by id: "theirs" is unknown and is taken
    // over, while for "mine" the version in memory wins and the name from the disk is lost.
    store.setColorLabel(mine.id, TabColor::blue);
    EXPECT_EQ(names(store.connections()), (QStringList{"mine", "theirs"}));
    EXPECT_EQ(names(readConnectionsFile()), (QStringList{"mine", "theirs"}));
    // The logged count covers only records taken over, here "theirs"; the rejected rename does not
    // raise it.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[Vorel] connections.json dışarıdan değişti — 1 kayıt korundu")))
        << log.lines().join('\n').toStdString();

    // Touched without new records: merged, nothing added, nothing logged.
    letTheClockMove();
    // Writes the same records back, so the file is newer but has nothing to add.
    writeConnectionsFile(readConnectionsFile());
    LogCapture quiet;
    store.markConnected(mine.id);
    EXPECT_EQ(store.connections().size(), 2);
    EXPECT_FALSE(quiet.lines().join('\n').contains(QStringLiteral("dışarıdan")));

    // Deleted while running: the next save writes the file again.
    ASSERT_TRUE(QFile::remove(store.filePath()));
    // There is nothing on disk to merge with, so both records must come from memory, including the
    // one taken over earlier.
    store.setColorLabel(mine.id, TabColor::red);
    EXPECT_EQ(readConnectionsFile().size(), 2);
}

TEST(ConnectionStore, AFileAnotherProcessCreatesAfterStartUpIsMergedToo)
{
    ConnectionStore store; // no connections.json yet
    // The store found no file when it was built, so a file that appears later must count as a
    // change too, or the save below would overwrite "theirs".
    runSecondProcess({"append", "theirs"});
    store.upsert(makeConnection("mine"), keyringUntouched());
    EXPECT_EQ(names(store.connections()), (QStringList{"mine", "theirs"}));
    EXPECT_EQ(names(readConnectionsFile()), (QStringList{"mine", "theirs"}));
}

TEST(ConnectionStore, ARecordDeletedInThisRunDoesNotComeBackFromTheFile)
{
    // No Secret Service here: the delete says which secrets it could not remove.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const SSHConnection keep = makeConnection("keep");
    const SSHConnection gone = makeConnection("gone");
    writeConnectionsFile({keep, gone});
    ConnectionStore store;

    // The record goes even though none of its four secrets could be removed; the result names
    // those left behind.
    const SecretFields failed = store.deleteConnection(gone.id);
    EXPECT_EQ(failed, SecretField::password | SecretField::passphrase | SecretField::privateKey
                          | SecretField::gatewayPassword);
    EXPECT_EQ(names(readConnectionsFile()), QStringList{"keep"});

    // Another copy still holding the old list writes it back.
    letTheClockMove();
    writeConnectionsFile({keep, gone});
    // The store has to remember the deleted id for as long as it lives. Otherwise the merge would
    // see "gone" as a record added by another process and bring it back.
    store.markConnected(keep.id);
    EXPECT_EQ(names(store.connections()), QStringList{"keep"});
    EXPECT_EQ(names(readConnectionsFile()), QStringList{"keep"});
    EXPECT_EQ(store.deleteConnection(QUuid::createUuid()), SecretFields()); // unknown id: nothing
}

TEST(ConnectionStore, UnreadableFilesAtStartUpAreSetAsideByteForByte)
{
    const QByteArray brokenConnections = "[{\"id\": \"not finished";
    const QByteArray brokenGroups = "{\"not\": \"an array\"}";
    // The first text is cut off in the middle of the JSON; the second is valid JSON of the wrong
    // kind, an object where a list is expected. Both count as unreadable.
    ASSERT_TRUE(StoreFile::write(dataFile("connections.json"), brokenConnections));
    ASSERT_TRUE(StoreFile::write(dataFile("groups.json"), brokenGroups));

    ConnectionStore store;
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_TRUE(store.customGroups().isEmpty());
    // The order is fixed, connections first and groups second, and the comparisons below rely on
    // it.
    ASSERT_EQ(store.setAsideFiles().size(), 2);
    EXPECT_EQ(fileBytes(store.setAsideFiles().at(0)), brokenConnections);
    EXPECT_EQ(fileBytes(store.setAsideFiles().at(1)), brokenGroups);
    EXPECT_TRUE(store.setAsideFiles().at(0).startsWith(dataFile("connections.json.unreadable-")));

    store.upsert(makeConnection("fresh"), keyringUntouched());
    store.addGroup("Ops");
    EXPECT_EQ(names(readConnectionsFile()), QStringList{"fresh"});
    EXPECT_EQ(fileBytes(dataFile("groups.json")), json::encode(QJsonArray{"Ops"}));
    // Saving new content under the original names must not touch the copies set aside.
    EXPECT_EQ(fileBytes(store.setAsideFiles().at(0)), brokenConnections);
    EXPECT_EQ(fileBytes(store.setAsideFiles().at(1)), brokenGroups);
}

TEST(ConnectionStore, AFileBrokenWhileRunningIsSetAsideBeforeTheNextSave)
{
    writeConnectionsFile({makeConnection("one")});
    ConnectionStore store;
    // A record that fails its own rules breaks the whole file too.
    const QByteArray broken = R"([{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "x"}])";
    letTheClockMove();
    ASSERT_TRUE(StoreFile::write(store.filePath(), broken));

    // The broken file is kept under another name first, then "one" from memory and the new "two"
    // are written. A broken file adds no records to the merge.
    store.upsert(makeConnection("two"), keyringUntouched());
    ASSERT_EQ(store.setAsideFiles().size(), 1);
    EXPECT_EQ(fileBytes(store.setAsideFiles().first()), broken);
    EXPECT_EQ(names(readConnectionsFile()), (QStringList{"one", "two"}));
    // The files found on disk must be exactly those the store reports, so none is left unreported.
    EXPECT_EQ(setAsideFiles(), store.setAsideFiles());
}

TEST(ConnectionStore, ASaveKilledAtAnyPointLeavesTheOldOrTheNewFile)
{
    writeConnectionsFile({makeConnection("seed")});
    // A fixed seed repeats the same delays in every run, although the point the writer has reached
    // still varies.
    QRandomGenerator random(20240501);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // A new directory for each round, so that "ready" from an earlier writer cannot be
        // mistaken for this one's.
        const QString output = QString::fromStdString(makeTempDir("loop")) + "/out";
        ChildProcess writer(ProcessLaunch{{VOREL_SAVE_LOOP_PATH, "loop"}, {}, {}, "/dev/null", output.toStdString(), {}});
        // Once it is saving, kill it wherever it is.
        ASSERT_TRUE(waitUntil([&] { return fileBytes(output).contains("ready"); }));
        // Waits 0 to 19999 microseconds, to spread the kills over different stages of a save.
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up.
        QThread::usleep(random.bounded(20000));
        ::kill(writer.pid(), SIGKILL);
        ASSERT_TRUE(writer.waitForExit(std::chrono::seconds(10)));

        const QList<SSHConnection> list = readConnectionsFile(); // throws on a truncated file
        EXPECT_EQ(list.size(), 2);
        // A new store must also accept what the kill left behind, without setting anything aside.
        const ConnectionStore reader;
        EXPECT_TRUE(reader.setAsideFiles().isEmpty());
        EXPECT_EQ(reader.connections().size(), 2);
    }
}
