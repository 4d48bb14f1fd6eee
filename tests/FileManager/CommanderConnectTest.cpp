// Connecting, listing and the connection's failures, against sshd.
#include "SshdCommander.h"

#include "Core/UserDefaults.h"
#include "SFTP/SFTPClient.h"
#include "support/LoginUser.h"

#include <filesystem>

using namespace vorel;
using namespace vorel::test;
using Case = SFTPCommanderModel::Phase::Case;

namespace {

// Keeps the model's row order, so comparing against a literal list checks sorting and filtering
// together.
QStringList remoteNames(const SFTPCommanderModel& model)
{
    QStringList names;
    for (const SFTPItem& item : model.remoteItems()) names << QString::fromStdString(item.name);
    return names;
}

} // namespace

TEST_F(SshdCommander, ConnectsAtTheHomeFolderAndListsWithTheHiddenFilter)
{
    std::filesystem::create_directory(remote + "/b");
    writeFile(remote + "/.hidden", "h");
    writeFile(remote + "/a.txt", "a");
    writeFile(local + "/.dot", "d");

    model().connectIfNeeded();
    // No event has been processed yet, so the phase can only be the one connectIfNeeded() set
    // before it returned.
    EXPECT_TRUE(model().phase().is(Case::connecting));
    EXPECT_EQ(model().localItems().size(), 1); // the local pane is read as the first step
    ASSERT_TRUE(pumpUntil([&] { return model().phase().is(Case::ready) && !model().isBusy(); }));
    EXPECT_EQ(model().remotePath(), LoginUser::current().home); // where "." leads

    // The path is kept exactly as asked, and a listing clears only its own pane's selection.
    model().setLocalSelection({QString::fromStdString(local + "/.dot")});
    harness->open(remote + "/");
    EXPECT_EQ(model().remotePath(), remote + "/");
    // Folders come before files, whatever their names: "b" leads although "." sorts ahead of it.
    EXPECT_EQ(remoteNames(model()), (QStringList{"b", ".hidden", "a.txt"}));
    // A listing that succeeds leaves its opening message in the status line.
    EXPECT_EQ(model().statusText(), QString::fromStdString("Opening " + remote + "/\u2026"));
    EXPECT_EQ(model().localSelection().size(), 1);

    // The setting takes effect when a pane is next listed, so each pane is read again: the remote
    // one drops from three rows to two, the local one from one to none.
    UserDefaults::setValue("vorel.showHiddenFiles", false);
    harness->open(remote);
    EXPECT_EQ(remoteNames(model()), (QStringList{"b", "a.txt"}));
    model().refreshLocal();
    EXPECT_TRUE(model().localItems().isEmpty());
    // The setting lives outside the model, so leaving it at false would hide dot files in later
    // tests too.
    UserDefaults::remove("vorel.showHiddenFiles");

    // A failed listing keeps the rows and shows the server's error.
    harness->open(remote + "/missing");
    EXPECT_EQ(model().remotePath(), remote);
    EXPECT_EQ(remoteNames(model()).size(), 2);
    EXPECT_EQ(model().statusText(), QString("No such file"));
    EXPECT_FALSE(model().isBusy());
}

TEST_F(SshdCommander, ConnectIfNeededActsOnlyWhenIdleAndADisconnectDropsAConnectUnderWay)
{
    model().connect();
    model().disconnect();
    EXPECT_TRUE(model().phase().is(Case::idle));
    // Gives a late result of the dropped connect time to arrive; it must neither change the phase
    // nor fill the rows.
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(model().phase().is(Case::idle));
    EXPECT_TRUE(model().remoteItems().empty());

    harness->connect();
    ASSERT_TRUE(model().phase().is(Case::ready));
    model().connectIfNeeded(); // ready: nothing
    EXPECT_TRUE(model().phase().is(Case::ready));
    model().disconnect();
    EXPECT_TRUE(model().phase().is(Case::idle));

    // Requests after a disconnect fail with the client's own sentence.
    harness->open(remote);
    EXPECT_EQ(model().statusText(), QString("Not connected."));
}

TEST_F(SshdCommander, ALostConnectionShowsInTheStatusLineAndFailsRunningJobs)
{
    connectAndOpenRemote();
    // 64 << 20 is 67,108,864 bytes (64 MiB), large enough that the download should still be
    // running when the server stops.
    writeFile(remote + "/big", std::string(64 << 20, 'x'));
    // The file was written after the last listing, so without a new one remoteItem("big") would
    // return null and the next line would dereference it.
    harness->open(remote);
    model().setRemoteSelection({harness->remoteItem("big")->id});
    model().downloadSelected();
    ASSERT_EQ(model().transfers().size(), 1);
    // Stopping the server before any progress would test a download that never started, not one
    // cut off midway.
    ASSERT_TRUE(pumpUntil([&] { return model().transfers().front().progress > 0; }));
    sshd->stop();
    ASSERT_TRUE(harness->settle());
    const TransferJob& job = model().transfers().front();
    EXPECT_TRUE(job.done);
    ASSERT_TRUE(job.error);
    // The job has to report the lost connection as an error, not pass it off as a cancellation by
    // the user.
    EXPECT_NE(*job.error, "Cancelled");
    // A download cut short leaves nothing under the final name, so a partial file can't be
    // mistaken for a whole one.
    EXPECT_EQ(contentsOf(local + "/big"), "<missing>");

    harness->open(remote);
    EXPECT_TRUE(model().statusText() == QString("Connection lost") || model().statusText() == QString("Not connected."))
        << model().statusText().value_or("").toStdString();
    // The suite's tests share this server and it is stopped now, so it is replaced here for
    // whichever test runs next.
    delete sshd;
    SetUpTestSuite();
}

TEST(CommanderConnect, AConnectionThroughAJumpHostIsRefusedWithoutConnecting)
{
    // The host would answer: the refusal is not a failed connect.
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = 22;
    // A random id that matches no saved connection: having a jump host at all is enough for the
    // refusal.
    connection.jumpConnectionId = QUuid::createUuid();
    bool asked = false;
    SFTPCommanderModel::Environment environment;
    environment.connectParams = [&](const SSHConnection&) {
        asked = true;
        return SSHConnectParams{};
    };
    SFTPCommanderModel model(connection, environment);
    model.connectIfNeeded();
    // The loop is never run here, so the refusal must happen inside connectIfNeeded() itself,
    // before connectParams is asked or a client is created.
    EXPECT_TRUE(model.phase().is(Case::failed));
    EXPECT_EQ(model.phase().message, "Files are not available for connections that go through a jump host.");
    EXPECT_FALSE(asked);
    EXPECT_EQ(model.client(), nullptr);
}
