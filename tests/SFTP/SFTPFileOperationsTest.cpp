// The file operations against OpenSSH's sftp-server, over pipes.
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"
#include "SFTPServerProcess.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace vorel;
using vorel::test::readTextFile;
using vorel::test::writeTextFile;
using T = SFTPPacketType;

namespace {

struct Fixture {
    // The path is canonical because tests compare it with what the server's REALPATH answers; a
    // symbolic link in the temporary path would make the two strings differ.
    std::string remote = std::filesystem::canonical(test::makeTempDir("remote")).string();
    std::string local = std::filesystem::canonical(test::makeTempDir("local")).string();
    // Members are initialized in the order declared, so the server must stay below the folder it
    // starts in and above the operations that use it.
    test::SFTPServerProcess server {remote};
    SFTPFileOperations operations {server};

    // The version exchange has to come before the first file operation.
    Fixture() { server.handshake(); }
    // The local folder's entries, to see that no partial file is left.
    std::vector<std::string> localEntries() const
    {
        // A directory iterator gives entries in no fixed order, so the names are sorted before
        // tests compare them.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(local)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t count(T type) const
    {
        // Counts the requests recorded by the server's request(); the handshake uses send() and is
        // not among them. Begin and end come from two calls, so sentTypes() must return a
        // reference to one and the same vector.
        return static_cast<std::size_t>(std::count(server.sentTypes().begin(), server.sentTypes().end(), type));
    }
};

// The same seed gives the same bytes on each run, so a mismatch can be reproduced. The bytes cover
// the full range, zeros and line ends included, so a transfer that treated content as text would
// show.
std::string randomText(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (auto& c : text) c = static_cast<char>(random());
    return text;
}

// Turns an action's outcome into text to compare: the message of a standard exception, or "no
// error" when it returns normally.
std::string errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

TEST(SFTPFileOperations, listsFoldersFirstAndResolvesPaths)
{
    Fixture f;
    // Sorted by name alone, "Alpha" would come first; the expected list below puts both folders
    // ahead of it. The link points to a folder, yet it must sort among the files.
    for (const char* folder : {"zeta", "Beta2"}) std::filesystem::create_directory(f.remote + "/" + folder);
    for (const char* file : {"Alpha", "beta"}) writeTextFile(f.remote + "/" + file, "x");
    std::filesystem::create_symlink(f.remote + "/zeta", f.remote + "/link");

    std::vector<std::string> names;
    std::vector<bool> kinds;
    for (const auto& item : f.operations.list(f.remote)) {
        names.push_back(item.name);
        kinds.push_back(item.isSymlink);
        EXPECT_EQ(item.parentPath, f.remote);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"Beta2", "zeta", "Alpha", "beta", "link"}));
    EXPECT_TRUE(kinds.back()) << "a symbolic link lists as a link, not as a folder";
    // Listing opens a directory handle on the server, and the single CLOSE shows that it was given
    // back.
    EXPECT_EQ(f.count(T::close), 1u);

    EXPECT_EQ(f.operations.realpath("."), f.remote);
    EXPECT_EQ(f.operations.realpath(f.remote + "/zeta/.."), f.remote);
    EXPECT_EQ(errorText([&] { f.operations.list(f.remote + "/missing"); }), "No such file");
}

TEST(SFTPFileOperations, foldersRenamesRemovalsAndAttributes)
{
    Fixture f;
    const std::string folder = f.remote + "/new folder";
    f.operations.mkdir(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_NE(errorText([&] { f.operations.mkdir(folder); }), "no error");

    writeTextFile(folder + "/a.txt", "12345");
    const SFTPFileAttributes attributes = f.operations.stat(folder + "/a.txt");
    EXPECT_EQ(attributes.size, 5u);
    // The top four bits of the mode hold the file type, and 0x8000 there means a regular file.
    EXPECT_EQ(*attributes.permissions & 0xF000, 0x8000u);

    f.operations.rename(folder + "/a.txt", folder + "/b.txt");
    EXPECT_EQ(readTextFile(folder + "/b.txt"), "12345");
    EXPECT_EQ(errorText([&] { f.operations.stat(folder + "/a.txt"); }), "No such file");
    // The server refuses to remove a folder that still has an entry, so the file has to go before
    // the second rmdir can succeed.
    EXPECT_NE(errorText([&] { f.operations.rmdir(folder); }), "no error") << "not empty";
    f.operations.remove(folder + "/b.txt");
    f.operations.rmdir(folder);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(SFTPFileOperations, roundTripsCompareEqual)
{
    Fixture f;
    // The sizes cover the chunk edges: nothing at all, 70000 = 2 * 32768 + 4464 with a partial
    // last chunk, and 5 MiB + 1, which is 160 full chunks and a single byte.
    for (const std::size_t size : {std::size_t(0), std::size_t(70000), std::size_t(5 * 1024 * 1024 + 1)}) {
        SCOPED_TRACE(size);
        const std::string content = randomText(size, static_cast<unsigned>(size));
        const std::string source = f.local + "/source.bin";
        writeTextFile(source, content);
        std::vector<double> uploadProgress;
        f.operations.upload(source, f.remote + "/up.bin", nullptr, [&](double p) { uploadProgress.push_back(p); });
        EXPECT_EQ(readTextFile(f.remote + "/up.bin"), content);

        std::vector<double> downloadProgress;
        f.operations.download(f.remote + "/up.bin", f.local + "/down.bin", nullptr,
                              [&](double p) { downloadProgress.push_back(p); });
        EXPECT_EQ(readTextFile(f.local + "/down.bin"), content);
        // Only the source and the finished download may remain; a leftover temporary file would
        // appear as a third name.
        EXPECT_EQ(f.localEntries(), (std::vector<std::string> {"down.bin", "source.bin"}));
        // An empty file moves no chunk, so progress is not reported even once, not even as 1.0.
        if (size == 0) {
            EXPECT_TRUE(uploadProgress.empty());
            EXPECT_TRUE(downloadProgress.empty());
        } else {
            ASSERT_FALSE(uploadProgress.empty());
            EXPECT_EQ(uploadProgress.back(), 1.0);
            EXPECT_EQ(downloadProgress.back(), 1.0);
        }
        if (size == 70000) {
            // One report follows each chunk, with the bytes done so far divided by the total:
            // about 0.468, 0.936 and then 1. The doubles are compared exactly.
            EXPECT_EQ(uploadProgress, (std::vector<double> {32768.0 / 70000, 65536.0 / 70000, 1.0}));
        }
    }
    EXPECT_EQ(f.count(T::open), f.count(T::close)) << "every handle closed";
}

TEST(SFTPFileOperations, aFailedOrCancelledDownloadLeavesTheUsersFileAndNoHandle)
{
    Fixture f;
    const std::string target = f.local + "/keep.txt";
    // The mode 0640 is set here so that the last check can tell kept permissions from those of a
    // newly created file.
    writeTextFile(target, "the user's own file", 0640);
    writeTextFile(f.remote + "/big.bin", randomText(200000, 1));
    std::filesystem::create_directory(f.remote + "/a folder");

    // Cancelled after the first chunk.
    auto token = std::make_shared<CancelToken>();
    try {
        // The callback cancels while the first chunk is being reported, so the download has to
        // notice the token before it sends a second READ.
        f.operations.download(f.remote + "/big.bin", target, token, [&](double) { token->cancel(); });
        FAIL() << "the download was not cancelled";
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.kind(), SFTPError::Kind::cancelled);
    }
    EXPECT_EQ(f.count(T::read), 1u) << "stopped before the next chunk";
    // Failed by the server after OPEN: reading a folder.
    EXPECT_NE(errorText([&] { f.operations.download(f.remote + "/a folder", target); }), "no error");

    // Both attempts above aimed at this existing file, so the downloaded bytes may not reach it
    // until the transfer is complete.
    EXPECT_EQ(readTextFile(target), "the user's own file");
    EXPECT_EQ(f.localEntries(), std::vector<std::string> {"keep.txt"}) << "no partial file left behind";
    EXPECT_EQ(f.count(T::open), f.count(T::close)) << "every handle closed";

    // A completed download replaces the file and keeps its permissions.
    f.operations.download(f.remote + "/big.bin", target);
    EXPECT_EQ(readTextFile(target), readTextFile(f.remote + "/big.bin"));
    struct stat info {};
    ::stat(target.c_str(), &info);
    // The mask drops the file type bits and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SFTPFileOperations, aCancelledOrUnreadableUploadClosesOrNeverOpens)
{
    Fixture f;
    EXPECT_NE(errorText([&] { f.operations.upload(f.local + "/missing", f.remote + "/x"); }), "no error");
    // The local file has to be opened before the remote one; otherwise a missing source would
    // leave an empty file on the server.
    EXPECT_EQ(f.count(T::open), 0u) << "nothing sent for a file that cannot be read";

    writeTextFile(f.local + "/big.bin", randomText(100000, 2));
    auto token = std::make_shared<CancelToken>();
    // The 100000 bytes would need four WRITE requests; cancelling from the first progress report
    // stops after one.
    EXPECT_EQ(errorText([&] {
                  f.operations.upload(f.local + "/big.bin", f.remote + "/big.bin", token, [&](double) { token->cancel(); });
              }),
              "Cancelled.");
    EXPECT_EQ(f.count(T::write), 1u);
    EXPECT_EQ(f.count(T::close), 1u) << "the remote handle is closed";
    // Unlike a download, a cancelled upload leaves its partial file at the target path: exactly
    // the one chunk of 32768 bytes that was written.
    EXPECT_EQ(std::filesystem::file_size(f.remote + "/big.bin"), 32768u);
}
