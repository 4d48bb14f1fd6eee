// Remote files opened in an editor: each save uploads once, uploads to one
// path never overlap, and copies live in a private folder that goes with the model.
#include "SshdCommander.h"

#include <QFileInfo>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;
namespace fs = std::filesystem;

namespace {

// The sftp subsystem's open and close lines for one path, in order: "open" or "close".
std::vector<std::string> writesTo(const std::string& log, const std::string& path)
{
    std::vector<std::string> events;
    const std::regex line("(open|close) \"" + std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                          "\"( flags [A-Z,]*WRITE| bytes read \\d+ written [1-9])");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        events.push_back((*it)[1].str());
    return events;
}

// The two ways editors save.
void saveInPlace(const std::string& path, const std::string& text) { writeFile(path, text); }
void saveByRename(const std::string& path, const std::string& text)
{
    fs::rename(path, path + "~");
    writeFile(path, text);
    fs::remove(path + "~");
}

} // namespace

class EditingTest : public SshdCommander {};

TEST_F(EditingTest, EachSaveUploadsOnceWhicheverWayTheEditorSaves)
{
    connectAndOpenRemote();
    writeFile(remote + "/doc.txt", "v0");
    const std::string copy = openCopyOf("doc.txt");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(contentsOf(copy), "v0");
    EXPECT_EQ(QFileInfo(QString::fromStdString(copy)).fileName(), "doc.txt");
    struct stat folder {};
    ASSERT_EQ(::stat(fs::path(copy).parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const std::string target = remote + "/doc.txt";
    const std::size_t logStart = sftpLog().size();

    using Save = void (*)(const std::string&, const std::string&);
    const std::vector<std::pair<const char*, Save>> editors{
        {"in place", saveInPlace}, {"by rename", saveByRename}, {"in place again", saveInPlace}, {"by rename again", saveByRename}};
    int saves = 0;
    for (const auto& [how, save] : editors) {
        SCOPED_TRACE(how);
        save(copy, std::string("v") + std::to_string(++saves));
        afterSave();
        ASSERT_TRUE(pumpUntil([&] { return contentsOf(target) == "v" + std::to_string(saves); }));
        EXPECT_EQ(model().statusText(), QString("Saved doc.txt to server"));
    }
    pumpFor(std::chrono::milliseconds(200));
    harness->clock.advance(std::chrono::seconds(2)); // nothing more is pending
    pumpFor(std::chrono::milliseconds(200));
    const auto events = writesTo(sftpLog().substr(logStart), target);
    EXPECT_EQ(std::count(events.begin(), events.end(), "open"), saves) << sftpLog().substr(logStart);

    // Three quick saves within the pause: one upload, of the last.
    for (int i = 0; i < 3; ++i) {
        saveInPlace(copy, "burst " + std::to_string(i));
        pumpFor(std::chrono::milliseconds(50));
        harness->clock.advance(std::chrono::milliseconds(200));
    }
    afterSave();
    ASSERT_TRUE(pumpUntil([&] { return contentsOf(target) == "burst 2"; }));
    const auto later = writesTo(sftpLog().substr(logStart), target);
    EXPECT_EQ(std::count(later.begin(), later.end(), "open"), saves + 1);

    // After a disconnect a save uploads nothing. The copy then holds the only
    // whole version of that save, so it outlives the model; the preview goes.
    model().previewRemote(*harness->remoteItem("doc.txt"));
    ASSERT_TRUE(pumpUntil([&] { return !harness->previews.empty(); }));
    const std::string preview = harness->previews.back().localPath.toStdString();
    ASSERT_EQ(contentsOf(preview), "burst 2");
    model().disconnect();
    saveInPlace(copy, "offline");
    afterSave();
    EXPECT_EQ(contentsOf(target), "burst 2");
    harness->model.reset();
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(preview); }));
    EXPECT_EQ(contentsOf(copy), "offline");
}

TEST_F(EditingTest, ASaveDuringAnUploadIsUploadedAfterItNeverBeside)
{
    connectAndOpenRemote();
    writeFile(remote + "/big.bin", "small");
    const std::string copy = openCopyOf("big.bin");
    ASSERT_FALSE(copy.empty());
    const std::string target = remote + "/big.bin";
    const std::size_t logStart = sftpLog().size();

    saveInPlace(copy, std::string(48 << 20, 'a'));
    afterSave(); // the upload starts
    ASSERT_TRUE(model().isBusy() || contentsOf(target).size() == (48u << 20));
    saveInPlace(copy, "last");
    pumpFor(std::chrono::milliseconds(150));
    harness->clock.advance(std::chrono::milliseconds(600));
    ASSERT_TRUE(pumpUntil([&] { return contentsOf(target) == "last" && !model().isBusy(); }));

    const auto events = writesTo(sftpLog().substr(logStart), target);
    ASSERT_GE(events.size(), 2u) << sftpLog().substr(logStart);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_NE(events[i], events[i + 1]) << "uploads overlapped";

    // Opening the file again fetches it anew and follows only the new copy.
    const std::string again = openCopyOf("big.bin");
    EXPECT_EQ(again, copy);
    EXPECT_EQ(contentsOf(copy), "last");

    // Every change reached the server: the copies go with the model.
    const std::string modelFolder = fs::path(copy).parent_path().parent_path().parent_path().string();
    harness->model.reset();
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(modelFolder); }));
}

TEST_F(EditingTest, PreviewsFetchOnlyWhatThePreviewCanShow)
{
    connectAndOpenRemote();
    writeFile(remote + "/small.txt", "hello");
    writeFile(remote + "/large.txt", std::string((1 << 20) + 1, 'l'));
    // An image past the preview's 50 MiB (sparse: nothing is written).
    writeFile(remote + "/huge.png", "");
    fs::resize_file(remote + "/huge.png", (50u << 20) + 1);
    // An image whose size, when asked, is 0 but whose reading never ends: as
    // a file that grows after the size was read, only reading can tell.
    fs::create_symlink("/dev/zero", remote + "/endless.png");
    fs::create_directories(remote + "/folder");
    harness->open(remote);
    model().previewRemote(*harness->remoteItem("folder")); // nothing
    model().previewRemote(*harness->remoteItem("small.txt"));
    model().previewRemote(*harness->remoteItem("large.txt"));
    model().previewRemote(*harness->remoteItem("huge.png"));
    model().previewRemote(*harness->remoteItem("endless.png"));
    // The endless file is read to its 50 MiB bound, which takes seconds
    // under the sanitizers and several times longer on a loaded machine.
    ASSERT_TRUE(pumpUntil([&] { return harness->previews.size() == 4; }, std::chrono::seconds(120)));
    auto preview = [&](const char* name) {
        for (const auto& request : harness->previews)
            if (request.name == name) return request;
        return SFTPCommanderModel::PreviewRequest{};
    };
    const auto small = preview("small.txt");
    EXPECT_EQ(small.notice, std::nullopt);
    EXPECT_EQ(contentsOf(small.localPath.toStdString()), "hello");
    // Of a large text the first 1 MiB, which is what the preview shows.
    const auto large = preview("large.txt");
    EXPECT_EQ(large.notice, std::nullopt);
    EXPECT_EQ(contentsOf(large.localPath.toStdString()), std::string(1 << 20, 'l'));
    const auto huge = preview("huge.png");
    EXPECT_EQ(huge.notice, QString("This file is too large to preview."));
    EXPECT_EQ(contentsOf(huge.localPath.toStdString()), "<missing>");
    const auto endless = preview("endless.png");
    EXPECT_EQ(endless.notice, QString("This file is too large to preview."));
    EXPECT_EQ(contentsOf(endless.localPath.toStdString()), "<missing>");
    EXPECT_NE(sftpLog().find("close \"" + remote + "/endless.png\" bytes read " + std::to_string((50u << 20) + 1)),
              std::string::npos);
    // Preview copies live apart from edit copies.
    EXPECT_NE(small.localPath.indexOf("/preview/"), -1);
}
