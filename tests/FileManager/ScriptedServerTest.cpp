// A server that sends names no local file may carry, and one whose folders
// never end: nothing lands outside the destination and every walk stops.
#include "CommanderFixture.h"

#include "support/AsyncSSHServerFixture.h"
#include "support/SshKeyPair.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorel;
using namespace vorel::test;
namespace fs = std::filesystem;

namespace {

struct ScriptedServer {
    explicit ScriptedServer(const std::string& tree, WalkLimits limits = {})
        : key(SshKeyPair::generateClientKey(makeTempDir("keys"), "ed25519")), server([&] {
              AsyncSSHServerOptions options;
              options.publicKeys = {key.publicLine};
              options.sftpTree = tree;
              return options;
          }()),
          harness(server.host(), server.port(), server.hostKeyLine(), key.privatePath, limits)
    {
        // The destination sits alone in a folder of its own, so anything
        // written beside it or above it shows.
        outer = makeTempDir("outer");
        destination = outer + "/destination";
        fs::create_directories(destination);
        harness.model->setLocalURL(QString::fromStdString(destination));
        harness.connect();
    }

    std::size_t filesUnder(const std::string& folder) const
    {
        std::size_t count = 0;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) ++count;
        return count;
    }

    SshKeyPair key;
    AsyncSSHServerFixture server;
    CommanderHarness harness;
    std::string outer;
    std::string destination;
};

} // namespace

TEST(ScriptedServer, CraftedNamesNeverLeaveTheDestination)
{
    ScriptedServer peer("crafted");
    SFTPCommanderModel& model = *peer.harness.model;
    ASSERT_TRUE(model.phase().is(SFTPCommanderModel::Phase::Case::ready)) << peer.server.log();
    ASSERT_EQ(model.remotePath(), "/");

    // The folder "top" holds "../x", "a/b" and "": the job fails with a sentence.
    const SFTPItem* top = peer.harness.remoteItem("top");
    ASSERT_NE(top, nullptr);
    model.startFolderDownload(*top, QString::fromStdString(peer.destination));
    // A folder whose name is empty, and paths whose last component is "..".
    const SFTPItem* unnamed = peer.harness.remoteItem("");
    ASSERT_NE(unnamed, nullptr);
    model.startFolderDownload(*unnamed, QString::fromStdString(peer.destination));
    model.download("/top/..");
    model.downloadAsking("/top/a/..");
    ASSERT_TRUE(peer.harness.settle());

    ASSERT_EQ(model.transfers().size(), 3);
    for (const TransferJob& job : model.transfers()) {
        ASSERT_TRUE(job.error) << job.name.toStdString();
        EXPECT_TRUE(job.error->startsWith("The server sent a name that cannot be used for a local file")) << job.error->toStdString();
    }
    EXPECT_TRUE(model.statusText()->startsWith("The server sent a name"));
    // Nothing above or beside the destination; inside, only what the walk made before the bad name.
    EXPECT_EQ(peer.filesUnder(peer.outer), peer.filesUnder(peer.destination) + 1);
    EXPECT_FALSE(fs::exists(peer.outer + "/x"));
    EXPECT_FALSE(fs::exists(peer.destination + "/top/a"));

    // Opening or previewing such a file writes nothing either.
    model.openRemote("/top");
    ASSERT_TRUE(pumpUntil([&] { return !model.isBusy() && model.remotePath() == "/top"; }));
    for (const SFTPItem& item : model.remoteItems()) {
        if (item.name == "ok") continue;
        model.openRemoteItem(item);
        model.previewRemote(item);
    }
    EXPECT_TRUE(peer.harness.opened.empty());
    EXPECT_EQ(peer.harness.previews.size(), 3u);
    for (const auto& preview : peer.harness.previews) EXPECT_TRUE(preview.notice.has_value());
}

TEST(ScriptedServer, AnEndlessTreeStopsAtTheWalkLimit)
{
    ScriptedServer peer("endless", WalkLimits{12, 1000});
    SFTPCommanderModel& model = *peer.harness.model;
    ASSERT_TRUE(model.phase().is(SFTPCommanderModel::Phase::Case::ready)) << peer.server.log();
    const SFTPItem* d = peer.harness.remoteItem("d");
    ASSERT_NE(d, nullptr);
    model.startFolderDownload(*d, QString::fromStdString(peer.destination));
    ASSERT_TRUE(peer.harness.settle());
    ASSERT_EQ(model.transfers().size(), 1);
    EXPECT_EQ(model.transfers().front().error, QString("The folder is nested too deeply to be transferred."));
    EXPECT_LE(peer.filesUnder(peer.destination), 12u);
}

TEST(ScriptedServer, ShortReadsStillBringTheWholeFile)
{
    // Every read comes back short while several are in flight: each gap is asked again.
    ScriptedServer peer("stingy");
    SFTPCommanderModel& model = *peer.harness.model;
    ASSERT_TRUE(model.phase().is(SFTPCommanderModel::Phase::Case::ready)) << peer.server.log();
    const QUuid id = model.startDownload("/big", QString::fromStdString(peer.destination + "/big"));
    ASSERT_TRUE(peer.harness.settle());
    ASSERT_NE(peer.harness.job(id), nullptr);
    EXPECT_FALSE(peer.harness.job(id)->error) << peer.harness.job(id)->error->toStdString();
    std::string expected(300000, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = char(i * 7 % 251);
    EXPECT_TRUE(contentsOf(peer.destination + "/big") == expected);
}
