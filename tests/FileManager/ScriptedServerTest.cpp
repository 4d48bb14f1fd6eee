// A server that sends names no local file may carry, and one whose folders
// never end: nothing lands outside the destination and every walk stops.
#include "CommanderFixture.h"

#include "support/AsyncSSHServerFixture.h"
#include "support/SshKeyPair.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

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

namespace {

// Writes a file of `size` bytes of a counting pattern and returns its path.
std::string patternFile(const std::string& folder, const std::string& name, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char(i * 13 % 253);
    writeFile(folder + "/" + name, bytes);
    return folder + "/" + name;
}

// How often the server's log holds a line starting with `prefix`.
int linesStartingWith(const std::string& log, const std::string& prefix)
{
    int count = 0;
    for (std::size_t at = 0; (at = log.find("\n" + prefix, at)) != std::string::npos; ++at) ++count;
    return count;
}

constexpr std::uint64_t mib = 1 << 20;
constexpr std::uint64_t chunk = 32768;
// The client keeps this many WRITEs in flight at most.
constexpr int window = 8;

int writesAtOrAfter(const std::string& log, const std::string& path, std::uint64_t offset)
{
    int count = 0;
    const std::string prefix = "\nWRITE " + path + " ";
    for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        if (std::stoull(log.substr(at + prefix.size())) >= offset) ++count;
    return count;
}

} // namespace

TEST(ScriptedServer, ARefusedWriteMidwayFailsTheUploadAndStopsTheRest)
{
    ScriptedServer peer("writable");
    SFTPCommanderModel& model = *peer.harness.model;
    ASSERT_TRUE(model.phase().is(SFTPCommanderModel::Phase::Case::ready)) << peer.server.log();
    const std::string source = patternFile(makeTempDir("up"), "refused", 4 * mib);
    const QUuid id = model.startUpload(QString::fromStdString(source), "/");
    ASSERT_TRUE(peer.harness.settle());
    ASSERT_NE(peer.harness.job(id), nullptr);
    EXPECT_EQ(peer.harness.job(id)->error, QString("Quota exceeded"));
    // The handle is closed, and nothing was sent past the writes already in
    // flight when the refusal came back.
    ASSERT_TRUE(pumpUntil([&] { return linesStartingWith(peer.server.log(), "CLOSE /refused") == 1; }))
        << peer.server.log();
    const std::string log = peer.server.log();
    EXPECT_EQ(writesAtOrAfter(log, "/refused", 0), int(mib / chunk) + writesAtOrAfter(log, "/refused", mib));
    EXPECT_GE(writesAtOrAfter(log, "/refused", mib), 1);
    EXPECT_LE(writesAtOrAfter(log, "/refused", mib), window);
}

TEST(ScriptedServer, APeerThatStopsReadingHoldsFewWritesAndStillLetsTheJobEnd)
{
    struct Case {
        const char* what;
        bool cancel;          // cancel while the peer is stalled
        std::uint64_t shrink; // else cut the local file to this size, then let the peer go on
        const char* error;    // the job's text starts with it
    };
    const Case cases[] = {
        {"cancel", true, 0, "Cancelled"},
        {"shorter file", false, mib + mib / 2, "The local file became shorter while it was sent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer peer("writable");
        SFTPCommanderModel& model = *peer.harness.model;
        ASSERT_TRUE(model.phase().is(SFTPCommanderModel::Phase::Case::ready)) << peer.server.log();
        const std::string source = patternFile(makeTempDir("up"), "stalled", 4 * mib);
        const QUuid id = model.startUpload(QString::fromStdString(source), "/");
        ASSERT_TRUE(pumpUntil([&] { return writesAtOrAfter(peer.server.log(), "/stalled", mib) == 1; }))
            << peer.server.log();
        if (c.cancel) {
            model.cancelTransfer(id);
            // Ends although no reply is coming.
            ASSERT_TRUE(peer.harness.settle());
        } else {
            ASSERT_EQ(::truncate(source.c_str(), off_t(c.shrink)), 0);
        }
        writeFile(peer.server.directory() + "/release", "");
        ASSERT_TRUE(peer.harness.settle());
        ASSERT_TRUE(peer.harness.job(id)->error);
        EXPECT_TRUE(peer.harness.job(id)->error->startsWith(c.error)) << peer.harness.job(id)->error->toStdString();
        ASSERT_TRUE(pumpUntil([&] { return linesStartingWith(peer.server.log(), "CLOSE /stalled") == 1; }))
            << peer.server.log();
        // While the peer read nothing, no more than the window was sent after
        // the stalled write, and a cancelled job sends nothing new once the
        // peer reads again; a shrunk file is sent only as far as it goes.
        const int after = writesAtOrAfter(peer.server.log(), "/stalled", mib);
        EXPECT_LE(after, c.cancel ? window : int((c.shrink - mib) / chunk));
    }
}
