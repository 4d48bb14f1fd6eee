// What a server's folders may hold beyond plain files with UTF-8 names: names
// that are other bytes, links to folders, links that lead nowhere, pipes and
// devices. Against sshd serving folders of the test's own.
#include "SshdCommander.h"

#include <filesystem>
#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;
namespace fs = std::filesystem;

namespace {

// Two U+FFFD, encoded: shown exactly like the invalid pair FF FE.
const std::string lookAlike = "\xEF\xBF\xBD\xEF\xBF\xBD";

} // namespace

// Names whose bytes are not UTF-8 are shown decoded and used as they are: a
// download writes the local copy under the same bytes, a folder holding them
// comes down whole.
TEST_F(SshdCommander, NamesThatAreNotUTF8AreFetchedUnderTheirOwnBytes)
{
    connectAndOpenRemote();
    const struct {
        std::string name;
        bool folder;
    } cases[] = {
        {"\xFF\xFE", false},
        {"caf\xE9.txt", false},      // Latin-1
        {"\xED\xA0\x80", false},     // an encoded surrogate
        {"caf\xC3\xA9.txt", false},  // UTF-8, for comparison
        {"d\xE9j\xE0", true},        // a folder, whose entries are odd too
    };
    for (const auto& c : cases) {
        if (c.folder) {
            fs::create_directories(remote + "/" + c.name + "/\xFE");
            writeFile(remote + "/" + c.name + "/\xE9t\xE9", "summer");
            writeFile(remote + "/" + c.name + "/\xFE/\x80", "deep");
        } else {
            writeFile(remote + "/" + c.name, "contents of " + c.name);
        }
    }
    harness->open(remote);
    ASSERT_EQ(model().remoteItems().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SFTPItem* item = harness->remoteItem(c.name);
        ASSERT_NE(item, nullptr);
        const QUuid job = [&] {
            model().setRemoteSelection({item->id});
            model().downloadSelected();
            return model().transfers().back().id;
        }();
        ASSERT_TRUE(harness->settle());
        EXPECT_EQ(harness->job(job)->error, std::nullopt);
        if (c.folder) {
            EXPECT_EQ(contentsOf(local + "/" + c.name + "/\xE9t\xE9"), "summer");
            EXPECT_EQ(contentsOf(local + "/" + c.name + "/\xFE/\x80"), "deep");
        } else {
            EXPECT_EQ(contentsOf(local + "/" + c.name), "contents of " + c.name);
        }
    }
    EXPECT_EQ(harness->remoteItem("\xFF\xFE")->displayName(), QStringLiteral("\uFFFD\uFFFD"));
}

// Two names that are shown alike are two files: renaming or deleting one
// never touches the other, and an unchanged name in the rename prompt renames nothing.
TEST_F(SshdCommander, NamesShownAlikeAreRenamedAndDeletedEachOnItsOwn)
{
    connectAndOpenRemote();
    writeFile(remote + "/\xFF\xFE", "invalid");
    writeFile(remote + "/" + lookAlike, "replacement characters");
    harness->open(remote);
    ASSERT_EQ(harness->remoteItem("\xFF\xFE")->displayName(), harness->remoteItem(lookAlike)->displayName());

    model().renameRemote(*harness->remoteItem("\xFF\xFE"), QStringLiteral("\uFFFD\uFFFD"));
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/\xFF\xFE"), "invalid");
    EXPECT_EQ(contentsOf(remote + "/" + lookAlike), "replacement characters");

    model().renameRemote(*harness->remoteItem("\xFF\xFE"), QStringLiteral("renamed"));
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/renamed"), "invalid");
    EXPECT_EQ(contentsOf(remote + "/" + lookAlike), "replacement characters");

    writeFile(remote + "/\xFF\xFE", "invalid again");
    harness->open(remote);
    model().setRemoteSelection({harness->remoteItem("\xFF\xFE")->id});
    model().deleteRemoteSelection();
    ASSERT_TRUE(harness->settle());
    EXPECT_FALSE(fs::exists(remote + "/\xFF\xFE"));
    EXPECT_EQ(contentsOf(remote + "/" + lookAlike), "replacement characters");
    model().deleteRemoteItem(*harness->remoteItem(lookAlike));
    ASSERT_TRUE(harness->settle());
    EXPECT_FALSE(fs::exists(remote + "/" + lookAlike));
    EXPECT_EQ(contentsOf(remote + "/renamed"), "invalid");
}

// A folder download follows each link to see what it is: a link to a file
// brings the file; links to folders, links that lead nowhere, pipes and
// devices are left out and named in the job's row, and the rest arrives.
TEST_F(SshdCommander, FolderDownloadsSkipAndReportWhatIsNotAFile)
{
    connectAndOpenRemote();
    fs::create_directories(remote + "/tree/sub");
    fs::create_directories(remote + "/elsewhere");
    writeFile(remote + "/elsewhere/far", "far");
    writeFile(remote + "/tree/plain", "plain");
    writeFile(remote + "/tree/sub/inner", "inner");
    fs::create_symlink("plain", remote + "/tree/to-file");
    fs::create_symlink("../elsewhere", remote + "/tree/to-folder");
    fs::create_symlink("missing", remote + "/tree/dangling");
    fs::create_symlink("loop", remote + "/tree/loop");
    ASSERT_EQ(::mkfifo((remote + "/tree/pipe").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", remote + "/tree/sub/to-device");
    harness->open(remote);

    model().setRemoteSelection({harness->remoteItem("tree")->id});
    model().downloadSelected();
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(model().transfers().back().error,
              QString("Skipped links to folders: to-folder. Skipped links that lead nowhere: dangling, loop. "
                      "Skipped what is not a regular file or folder: pipe, sub/to-device."));
    EXPECT_EQ(contentsOf(local + "/tree/plain"), "plain");
    EXPECT_EQ(contentsOf(local + "/tree/to-file"), "plain");
    EXPECT_EQ(contentsOf(local + "/tree/sub/inner"), "inner");
    for (const char* left : {"to-folder", "dangling", "loop", "pipe", "sub/to-device"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(local + "/tree/" + left))) << left;

    // Asked for on its own, the link to a folder says why it cannot come down as a file.
    model().download(remote + "/tree/to-folder");
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(model().transfers().back().error,
              QString::fromStdString("Cannot download " + remote + "/tree/to-folder: it is a folder."));
    EXPECT_FALSE(fs::exists(local + "/to-folder"));
}
