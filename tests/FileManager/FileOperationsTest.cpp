// Creating, renaming, deleting and permissions, on the server and here.
#include "SshdCommander.h"

#include <filesystem>
#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;
namespace fs = std::filesystem;

namespace {

// Permission bits including setuid, setgid and sticky. A failed stat gives 0, so a missing file
// cannot pass for one with the nonzero modes expected below.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

TEST_F(SshdCommander, RemoteOperationsListTheFolderAgainAndKeepTheirErrors)
{
    connectAndOpenRemote();
    // Not a count: 1 when the folder has no entries and 0 otherwise, since an iterator over an
    // empty folder equals the end iterator.
    const int before = int(fs::directory_iterator(remote) == fs::directory_iterator());

    model().createRemoteFolder(" \t\u3000 "); // only blanks: nothing at all
    EXPECT_FALSE(model().isBusy());
    EXPECT_EQ(int(fs::directory_iterator(remote) == fs::directory_iterator()), before);

    model().createRemoteFolder("  new  ");
    // The progress text is set by the call itself, before the event loop runs, so it is checked
    // ahead of settle().
    EXPECT_EQ(model().statusText(), QString("Creating folder…"));
    ASSERT_TRUE(harness->settle());
    EXPECT_TRUE(fs::is_directory(remote + "/new"));
    // Nothing here calls open(), so the item can be found only if the model listed the folder
    // again by itself.
    ASSERT_NE(harness->remoteItem("new"), nullptr);

    writeFile(remote + "/kept.txt", "contents");
    model().createRemoteFile("kept.txt"); // an existing file keeps its contents
    ASSERT_TRUE(harness->settle());
    model().createRemoteFile("empty.txt");
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/kept.txt"), "contents");
    EXPECT_EQ(contentsOf(remote + "/empty.txt"), "");

    harness->open(remote);
    // Held by value, so the two renames below do not depend on a pointer into a listing that is
    // fetched anew.
    const SFTPItem kept = *harness->remoteItem("kept.txt");
    model().renameRemote(kept, " kept.txt "); // unchanged once trimmed
    EXPECT_FALSE(model().isBusy());
    model().renameRemote(kept, "Kept.txt");
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(contentsOf(remote + "/Kept.txt"), "contents");

    // The slash makes the new name a path into a folder that does not exist, which the server
    // refuses.
    model().renameRemote(*harness->remoteItem("empty.txt"), "missing-folder/x");
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(model().statusText(), QString("No such file")); // after the listing again
    EXPECT_FALSE(model().isBusy());

    // A selection of an empty folder, a folder with contents and a file, in
    // the listing's order: the first goes, the second fails with the
    // server's text, the file stays.
    fs::create_directories(remote + "/a-empty");
    // This file makes the remote removal of `new` fail: a folder there must be empty to go.
    writeFile(remote + "/new/inside", "i");
    writeFile(remote + "/z.txt", "z");
    harness->open(remote);
    model().setRemoteSelection({harness->remoteItem("a-empty")->id, harness->remoteItem("new")->id,
                                harness->remoteItem("z.txt")->id});
    model().deleteRemoteSelection();
    ASSERT_TRUE(harness->settle());
    EXPECT_FALSE(fs::exists(remote + "/a-empty"));
    EXPECT_TRUE(fs::exists(remote + "/new"));
    EXPECT_TRUE(fs::exists(remote + "/z.txt"));
    EXPECT_EQ(model().statusText(), QString("Failure"));

    model().deleteRemoteItem(*harness->remoteItem("Kept.txt"));
    ASSERT_TRUE(harness->settle());
    EXPECT_FALSE(fs::exists(remote + "/Kept.txt"));
    model().deleteRemoteItem(*harness->remoteItem("z.txt"));
    EXPECT_EQ(model().statusText(), QString("Deleting z.txt…"));
    ASSERT_TRUE(harness->settle());
    EXPECT_FALSE(fs::exists(remote + "/z.txt"));
}

TEST_F(SshdCommander, PermissionsKeepTheSpecialBitsOnBothSides)
{
    connectAndOpenRemote();
    writeFile(remote + "/tool", "#!/bin/sh\n");
    ::chmod((remote + "/tool").c_str(), 04755);
    harness->open(remote);
    // The call passes only the nine ordinary bits, 0750. The file had 04755, so the expected 04750
    // shows that setuid is carried over from the present mode.
    model().setRemotePermissions(*harness->remoteItem("tool"), 0750 & 0777);
    ASSERT_TRUE(harness->settle());
    EXPECT_EQ(modeOf(remote + "/tool"), 04750u);

    writeFile(local + "/shared", "s");
    ::chmod((local + "/shared").c_str(), 01777);
    model().refreshLocal();
    // The same rule with the sticky bit: 01777 with 0700 asked for gives 01700. The local change
    // is complete when the call returns, so no settle() is needed.
    model().setLocalPermissions(model().localItems().front(), 0700);
    EXPECT_EQ(modeOf(local + "/shared"), 01700u);
    EXPECT_EQ(model().statusText(), std::nullopt);
}

// Works without connectAndOpenRemote(): the local side needs no session.
TEST_F(SshdCommander, LocalOperationsShowTheirPrefixAndRefresh)
{
    model().createLocalFolder("dir");
    EXPECT_TRUE(fs::is_directory(local + "/dir"));
    model().createLocalFolder("dir");
    EXPECT_EQ(model().statusText(), QString("Couldn't create folder: File exists"));

    writeFile(local + "/notes.txt", "keep");
    model().createLocalFile("notes.txt");
    EXPECT_EQ(contentsOf(local + "/notes.txt"), "keep");
    // The earlier "File exists" message is gone: a local operation that succeeds clears the status
    // text.
    EXPECT_EQ(model().statusText(), std::nullopt);

    model().refreshLocal();
    ASSERT_EQ(model().localItems().size(), 2);
    // Folders sort first, so index 0 is `dir` and index 1 the file. It keeps that place after the
    // rename, which the next call relies on.
    model().renameLocal(model().localItems().at(1), "renamed.txt");
    EXPECT_EQ(contentsOf(local + "/renamed.txt"), "keep");
    model().renameLocal(model().localItems().at(1), "missing/renamed.txt");
    EXPECT_TRUE(model().statusText()->startsWith("Rename failed: "));

    // Unlike the remote deletion above, the local one takes a folder together with its contents.
    writeFile(local + "/dir/inside", "i");
    model().refreshLocal();
    model().setLocalSelection({QString::fromStdString(local + "/dir"), QString::fromStdString(local + "/renamed.txt")});
    EXPECT_EQ(model().commanderLocalIDs().size(), 2);
    model().deleteLocalSelection();
    // Local deletion ends later than the call, so the event loop has to run until the refreshed
    // list is empty.
    ASSERT_TRUE(pumpUntil([&] { return model().localItems().isEmpty(); }));
    EXPECT_FALSE(fs::exists(local + "/dir"));
    EXPECT_TRUE(model().localSelection().isEmpty());
}
