// Transfer jobs against sshd: files and folders both ways, side by side,
// cancelled, replaced, and the job's life on a hand-driven clock.
#include "SshdCommander.h"

#include "Core/UserDefaults.h"
#include "support/TextFiles.h"

#include <QUrl>

#include <filesystem>
#include <regex>

using namespace vorel;
using namespace vorel::test;
using Choice = SFTPCommanderModel::ConflictChoice;
namespace fs = std::filesystem;

namespace {

// Lists one folder without descending, hidden names and subfolders included, so a leftover
// temporary file breaks an exact comparison. The names are sorted because a directory iterator
// promises no order.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Walks jobs through their whole life: running, finished, removed after the pause, and failed. The
// counts build on each other, so a transfer added early shifts the expected sounds and job counts
// further down.
TEST_F(SshdCommander, FilesGoBothWaysAndFinishedJobsLeaveAfterTheirPause)
{
    connectAndOpenRemote();
    writeFile(local + "/up.txt", "upload me");
    writeFile(remote + "/one", std::string(300000, '1'));
    writeFile(remote + "/two", std::string(200000, '2'));
    // Lists the folder again: "one" and "two" were written after the first listing, and
    // `remoteItem` below has to find them.
    harness->open(remote);

    model().uploadFileURLs({QUrl::fromLocalFile(QString::fromStdString(local + "/up.txt")), QUrl("https://x.invalid/")});
    // Two selected files download side by side, each its own job.
    model().setRemoteSelection({harness->remoteItem("one")->id, harness->remoteItem("two")->id});
    model().downloadSelected();
    // One upload and two downloads make three jobs. The https address names no local file and must
    // not become a fourth.
    ASSERT_TRUE(pumpUntil([&] { return model().transfers().size() == 3; }));
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/up.txt"), "upload me");
    EXPECT_EQ(contentsOf(local + "/one"), std::string(300000, '1'));
    EXPECT_EQ(contentsOf(local + "/two"), std::string(200000, '2'));
    EXPECT_EQ(namesIn(local), (std::vector<std::string>{"one", "two", "up.txt"})); // nothing left beside them
    for (const TransferJob& job : model().transfers()) {
        EXPECT_TRUE(job.done);
        EXPECT_EQ(job.progress, 1);
        EXPECT_EQ(job.error, std::nullopt);
    }
    const auto ups = std::count_if(model().transfers().begin(), model().transfers().end(), [](const TransferJob& job) {
        return job.direction == TransferJob::Dir::up && job.name == "up.txt";
    });
    EXPECT_EQ(ups, 1);
    // One sound for each of the three jobs that ended well.
    EXPECT_EQ(harness->feedback->sounds, 3);
    EXPECT_TRUE(harness->feedback->notices.empty()); // the application is active
    // The upload went into the folder shown: it is listed again.
    ASSERT_TRUE(pumpUntil([&] { return harness->remoteItem("up.txt") != nullptr; }));
    // The download went into the folder shown: the local pane too.
    EXPECT_EQ(model().localItems().size(), 3);

    // The clock moves only by hand: at 3400 ms all three jobs are still listed, and the next 100
    // ms complete the pause of 3500 ms and remove them.
    harness->clock.advance(std::chrono::milliseconds(3400));
    EXPECT_EQ(model().transfers().size(), 3);
    harness->clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(model().transfers().isEmpty());

    // In the background, without sounds: a notification, no sound.
    harness->feedback->active = false;
    // Set for this part only and removed again below, so the tests that follow start from the
    // default.
    UserDefaults::setValue("vorel.transferSounds", false);
    model().startDownload(remote + "/one", QString::fromStdString(local + "/again"));
    ASSERT_TRUE(harness->settle());
    // Still the three from before: this download added none.
    EXPECT_EQ(harness->feedback->sounds, 3);
    // The notice carries the remote name "one", although the file was saved as "again".
    EXPECT_EQ(harness->feedback->notices, (std::vector<QString>{"Download complete|one"}));
    UserDefaults::remove("vorel.transferSounds");

    // A failed job stays after the pause; "Clear" removes every ended job.
    model().startDownload(remote + "/absent", QString::fromStdString(local + "/absent"));
    ASSERT_TRUE(harness->settle());
    // Four seconds is past the 3500 ms pause, so the finished download of "one" leaves while the
    // failed one stays. That is why exactly one job is expected.
    harness->clock.advance(std::chrono::seconds(4));
    ASSERT_EQ(model().transfers().size(), 1);
    EXPECT_EQ(model().transfers().front().error, QString("No such file"));
    // The failed download leaves no empty file under the name it was meant to get.
    EXPECT_FALSE(fs::exists(local + "/absent"));
    model().clearFinishedTransfers();
    EXPECT_TRUE(model().transfers().isEmpty());
}

// The old file may be replaced only by a complete download, so a cancel midway must leave its
// content, and nothing else, in the folder.
TEST_F(SshdCommander, ACancelledDownloadKeepsTheOldLocalFile)
{
    connectAndOpenRemote();
    // 64 MiB, so that the transfer is still running when the cancel arrives.
    writeFile(remote + "/big", std::string(64 << 20, 'n'));
    writeFile(local + "/big", "old");
    const QUuid id = model().startDownload(remote + "/big", QString::fromStdString(local + "/big"), true);
    // Waits until some bytes have come, so that the cancel meets a download that is partly done
    // and not one still waiting to start.
    ASSERT_TRUE(pumpUntil([&] { return harness->job(id)->progress > 0; }));
    model().cancelTransfer(id);
    // Cancelling takes two steps: the text changes at once, and becomes "Cancelled" when the job
    // has really ended.
    EXPECT_EQ(harness->job(id)->error, QString("Cancelling…"));
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(harness->job(id)->error, QString("Cancelled"));
    EXPECT_EQ(contentsOf(local + "/big"), "old");
    EXPECT_EQ(namesIn(local), (std::vector<std::string>{"big"}));
    EXPECT_EQ(harness->feedback->sounds, 0);
    // A cancelled job leaves after the same 3500 ms as a finished one; only a failed job waits to
    // be cleared.
    harness->clock.advance(std::chrono::milliseconds(3500));
    EXPECT_TRUE(model().transfers().isEmpty());

    // A cancel after the job has ended changes nothing.
    writeFile(remote + "/small", "new");
    const QUuid done = model().startDownload(remote + "/small", QString::fromStdString(local + "/small"));
    ASSERT_TRUE(harness->settle());
    model().cancelTransfer(done);
    EXPECT_EQ(harness->job(done)->error, std::nullopt);
    EXPECT_EQ(contentsOf(local + "/small"), "new");
}

// Checks the result on disk and then, from the server's request log, the order of the requests. A
// folder can only be made inside one that exists, and a file only in a folder already made.
TEST_F(SshdCommander, FolderUploadsMakeEveryFolderInDepthOrderBeforeAnyFile)
{
    connectAndOpenRemote();
    fs::create_directories(local + "/a/x/y");
    fs::create_directories(local + "/a/z");
    writeFile(local + "/a/x/y/deep.txt", "deep");
    writeFile(local + "/a/.hidden", "h");
    ::mkfifo((local + "/a/pipe").c_str(), 0600);
    // The target folder exists beforehand, so the upload has to accept it and leave the foreign
    // file "other" alone.
    fs::create_directories(remote + "/a");
    writeFile(remote + "/a/other", "stays");
    // The log is shared by the whole suite and only grows. Remembering its length here lets the
    // order check below look at this upload's requests alone.
    const std::size_t logStart = sftpLog().size();

    const QUuid id = model().startUpload(QString::fromStdString(local + "/a/"), remote); // the slash names the folder too
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/a/x/y/deep.txt"), "deep");
    EXPECT_EQ(contentsOf(remote + "/a/.hidden"), "h");
    EXPECT_EQ(contentsOf(remote + "/a/other"), "stays"); // merged into
    EXPECT_TRUE(fs::is_directory(remote + "/a/z"));
    EXPECT_FALSE(fs::exists(remote + "/a/pipe"));
    // The pipe is skipped and named; the rest went.
    ASSERT_TRUE(harness->job(id)->error);
    // The job ends with an error naming the skipped item even though everything else arrived, so
    // an error does not mean that nothing was sent.
    EXPECT_NE(harness->job(id)->error->indexOf("pipe"), -1);

    // MKDIR order: the root, both folders of depth 1, then depth 2; every
    // folder before the first file is opened.
    const std::string log = sftpLog().substr(logStart);
    // Collects the folders in the order they were requested, with the test's own remote folder cut
    // off the front, so that the entries read "/a" or "/a/x".
    std::vector<std::string> made;
    std::regex mkdir("mkdir name \"([^\"]+)\"");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), mkdir); it != std::sregex_iterator(); ++it)
        made.push_back((*it)[1].str().substr(remote.size()));
    // Four requests: "/a", "/a/x", "/a/z" and "/a/x/y". The root is asked for even though it
    // exists. The assertion also keeps the positions used below in range.
    ASSERT_EQ(made.size(), 4u) << log;
    EXPECT_EQ(made.at(0), "/a");
    // Entries 1 and 2 are compared as a set, since the order of "x" and "z" within one depth is
    // left open.
    EXPECT_EQ(std::set<std::string>(made.begin() + 1, made.begin() + 3), (std::set<std::string>{"/a/x", "/a/z"}));
    EXPECT_EQ(made.at(3), "/a/x/y");
    // The last folder request must stand before the first file is opened.
    EXPECT_LT(log.rfind("mkdir name"), log.find("open \""));
}

TEST_F(SshdCommander, FolderDownloadsReplaceByASwapAndAFailureKeepsTheOldFolder)
{
    connectAndOpenRemote();
    fs::create_directories(remote + "/tree/sub");
    writeFile(remote + "/tree/sub/.dot", "dot");
    writeFile(remote + "/tree/top", "top");
    fs::create_directories(local + "/tree");
    // Exists only locally. If the download merged into the old folder, this file would survive; a
    // replacement makes it disappear.
    writeFile(local + "/tree/old-only", "old");
    harness->open(remote);

    model().setRemoteSelection({harness->remoteItem("tree")->id});
    model().downloadSelected();
    harness->answerNextQuestion(Choice::replaceAll);
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(local + "/tree/sub/.dot"), "dot");
    EXPECT_EQ(contentsOf(local + "/tree/top"), "top");
    EXPECT_FALSE(fs::exists(local + "/tree/old-only"));
    // Neither the finished new copy nor the old folder may remain under another name beside
    // "tree".
    EXPECT_EQ(namesIn(local), (std::vector<std::string>{"tree"}));

    // A replacing download that fails keeps the old folder whole.
    writeFile(local + "/tree/mine", "mine");
    fs::remove_all(remote + "/tree");
    // Built by hand because the folder has just been deleted on the server. Parent path and name
    // together give the path that the error text must show.
    SFTPItem gone;
    gone.name = "tree";
    gone.parentPath = remote;
    gone.isDirectory = true;
    model().startFolderDownload(gone, QString::fromStdString(local), true);
    ASSERT_TRUE(harness->settle());
    // The server's status alone ("No such file") would not say which item.
    EXPECT_EQ(model().transfers().back().error,
              QString::fromStdString("Cannot read the folder " + remote + "/tree: No such file"));
    EXPECT_EQ(contentsOf(local + "/tree/mine"), "mine");
    EXPECT_EQ(namesIn(local), (std::vector<std::string>{"tree"}));
}

// In one upload, the answers are gathered for the whole batch, and an "all" answer covers the
// names still to come but not the next batch.
TEST_F(SshdCommander, ConflictAnswersFollowTheBatchRule)
{
    connectAndOpenRemote();
    for (const char* name : {"a", "b", "c", "d"}) writeFile(local + "/" + name, std::string("new ") + name);
    auto paths = [&](std::initializer_list<const char*> names) {
        QStringList list;
        for (const char* name : names) list << QString::fromStdString(local + "/" + name);
        return list;
    };
    // `existing` is on the server beforehand with the text "old". `replaced` must end with the new
    // text, which includes names that met no conflict. `untouched` must not.
    struct Case {
        const char* what;
        std::vector<const char*> existing;
        std::vector<Choice> answers;
        std::vector<const char*> replaced;
        std::vector<const char*> untouched;
    };
    // In the first case "a" is skipped, "replace all" given at "b" also covers "c", and "d" is
    // free. In the third, cancelling at "b" drops the whole batch, even "a", which had already
    // been answered with "replace": no job starts until every question is settled.
    const std::vector<Case> cases{
        {"skip, then replace all", {"a", "b", "c"}, {Choice::skip, Choice::replaceAll}, {"b", "c", "d"}, {"a"}},
        {"skip all at the first", {"a", "c"}, {Choice::skipAll}, {"b", "d"}, {"a", "c"}},
        {"cancel at the second", {"a", "b", "c"}, {Choice::replace, Choice::cancel}, {}, {"a", "b", "c", "d"}},
        {"a new batch asks again", {"a", "b"}, {Choice::replace, Choice::skip}, {"a", "c", "d"}, {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"a", "b", "c", "d"}) fs::remove(remote + "/" + name);
        for (const char* name : c.existing) writeFile(remote + "/" + name, "old");
        // Jobs left from the previous case would spoil the count that the wait below relies on.
        model().clearFinishedTransfers();
        model().upload(paths({"a", "b", "c", "d"}));
        for (Choice answer : c.answers) harness->answerNextQuestion(answer);
        // One job per name that goes ahead, once the names after the last answer are checked.
        ASSERT_TRUE(pumpUntil([&] { return std::size_t(model().transfers().size()) == c.replaced.size() || model().conflictName(); }));
        // The wait also ends when a question is open, so an unexpected one is reported here
        // instead of running into a timeout.
        EXPECT_FALSE(model().conflictName()) << "asked more than expected";
        ASSERT_TRUE(harness->settle());
        for (const char* name : c.replaced) EXPECT_EQ(contentsOf(remote + "/" + name), std::string("new ") + name) << name;
        // Checks for "not the new text" rather than for "old", because "d" in the cancelled case
        // never existed on the server.
        for (const char* name : c.untouched)
            EXPECT_NE(contentsOf(remote + "/" + name), std::string("new ") + name) << name;
    }
}

// Unlike an upload batch, each selected download is a question of its own: "replace all" for "p"
// does not answer for "q", and "skip all" for "q" does not answer for "r".
TEST_F(SshdCommander, SeveralDownloadQuestionsAreAskedInTurnEachForItsOwnRow)
{
    connectAndOpenRemote();
    for (const char* name : {"p", "q", "r"}) {
        writeFile(remote + "/" + name, std::string("remote ") + name);
        writeFile(local + "/" + name, "local");
    }
    harness->open(remote);
    model().setRemoteSelection({harness->remoteItem("p")->id, harness->remoteItem("q")->id, harness->remoteItem("r")->id});
    model().downloadSelected();
    // Navigating away while asked: the files still go where the question was about.
    const std::string elsewhere = makeTempDir("elsewhere");
    model().setLocalURL(QString::fromStdString(elsewhere));
    EXPECT_EQ(model().conflictName(), QString("p"));
    model().resolveConflict(Choice::replaceAll); // for p only
    EXPECT_EQ(model().conflictName(), QString("q"));
    model().resolveConflict(Choice::skipAll);
    EXPECT_EQ(model().conflictName(), QString("r"));
    model().resolveConflict(Choice::replace);
    EXPECT_FALSE(model().conflictName());
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(local + "/p"), "remote p");
    EXPECT_EQ(contentsOf(local + "/q"), "local");
    EXPECT_EQ(contentsOf(local + "/r"), "remote r");
    // The folder shown when the answers were given receives nothing; each file went to the folder
    // that was shown when the download was requested.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The server runs on this machine, so the local and the remote path name the same file. Writing to
// it while reading from it could destroy the only copy.
TEST_F(SshdCommander, UploadingAFileOntoItselfIsRefused)
{
    connectAndOpenRemote();
    writeFile(remote + "/self", "precious");
    model().setLocalURL(QString::fromStdString(remote));
    harness->open(remote);
    model().upload({QString::fromStdString(remote + "/self")});
    // The usual conflict question still comes first, and agreeing to replace does not override the
    // refusal, which appears as a failed job.
    harness->answerNextQuestion(Choice::replace);
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/self"), "precious");
    ASSERT_EQ(model().transfers().size(), 1);
    EXPECT_EQ(model().transfers().front().error, QString("The file cannot be uploaded over itself."));
}

// Copies between local folders need no server, so this test never connects.
TEST_F(SshdCommander, LocalCopiesAskReplaceBesideAndNeverCopyAFolderIntoItself)
{
    const std::string source = makeTempDir("dropped");
    writeFile(source + "/f", "new f");
    fs::create_directories(source + "/dir/inner");
    writeFile(local + "/f", "old f");
    // Only "f" meets an existing file and raises a question; "dir" is new and is copied with its
    // subfolder.
    model().copyFileURLs({QUrl::fromLocalFile(QString::fromStdString(source + "/f")),
                          QUrl::fromLocalFile(QString::fromStdString(source + "/dir"))});
    harness->answerNextQuestion(Choice::replace);
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(local + "/dir/inner"); }));
    EXPECT_EQ(contentsOf(local + "/f"), "new f");
    pumpUntil([&] { return model().localItems().size() == 2; });
    EXPECT_EQ(namesIn(local), (std::vector<std::string>{"dir", "f"}));

    // A folder dropped into itself, or a file onto its own place.
    model().setLocalURL(QString::fromStdString(source + "/dir/inner"));
    model().copyFileURLs({QUrl::fromLocalFile(QString::fromStdString(source + "/dir"))});
    ASSERT_TRUE(pumpUntil([&] { return model().statusText().has_value(); }));
    EXPECT_TRUE(model().statusText()->startsWith("Copy failed: "));
    EXPECT_TRUE(fs::is_empty(source + "/dir/inner"));
    model().setLocalURL(QString::fromStdString(source));
    model().copyFileURLs({QUrl::fromLocalFile(QString::fromStdString(source + "/f"))});
    harness->answerNextQuestion(Choice::replace);
    // Success here means that nothing changes, so there is no event to wait for; a fixed time
    // gives a wrong copy the chance to show.
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(contentsOf(source + "/f"), "new f");
}

TEST_F(SshdCommander, UploadsOfEverySizeAroundTheChunkAndTheWindowArriveWhole)
{
    // Several writes travel at once: each must land at its own offset, the
    // last one short, whatever the file's length.
    connectAndOpenRemote();
    // Chosen around one write of 32768 bytes and a window of eight. 8 * chunk = 262144 fills the
    // window exactly, one byte more needs a ninth write of a single byte, and the largest size is
    // 96 full chunks plus 5 bytes.
    const std::size_t chunk = 32768;
    const std::size_t sizes[] = {0, 1, chunk - 1, chunk, chunk + 1, 8 * chunk, 8 * chunk + 1, 3 * 1024 * 1024 + 5};
    std::vector<std::pair<QUuid, std::string>> jobs;
    for (std::size_t size : sizes) {
        std::string bytes(size, '\0');
        // The pattern repeats every 251 bytes, which does not divide a chunk, so a chunk written
        // at a neighbour's offset shows. 32768 % 251 is 138 and 138 * 31 % 251 is 11: the second
        // chunk starts 11 steps further on than the first. Adding `size` makes the files differ
        // from each other too.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 31 + size) % 251);
        const std::string name = "sized-" + std::to_string(size);
        writeFile(local + "/" + name, bytes);
        // Nothing is awaited between the starts, so the uploads can overlap. Each job is kept with
        // its bytes in the order of `sizes`, which the loop below indexes alongside.
        jobs.emplace_back(model().startUpload(QString::fromStdString(local + "/" + name), remote), bytes);
    }
    ASSERT_TRUE(harness->settle());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const TransferJob* job = harness->job(jobs[i].first);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->error, std::nullopt);
        // Holds for the empty file as well, where dividing bytes sent by the total would be 0 / 0.
        EXPECT_EQ(job->progress, 1);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
        EXPECT_TRUE(contentsOf(remote + "/sized-" + std::to_string(sizes[i])) == jobs[i].second);
    }
}
