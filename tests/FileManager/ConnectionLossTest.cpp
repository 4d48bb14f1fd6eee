// A link that breaks while an edited copy is being saved back: the remote file
// is left truncated, so the copy holds the only whole version of the edit.
// The model goes to `failed`, keeps following its copies, and after Retry the
// next save uploads; closing, Reconnect and quitting never remove such a copy.
#include "SshdCommander.h"

#include "support/TcpRelay.h"

#include <QCoreApplication>
#include <QTimer>

#include <filesystem>

using namespace vorel;
using namespace vorel::test;
namespace fs = std::filesystem;

namespace {

// Larger than one 32 KiB write, so the upload is under way for seconds on a dripping link.
std::string largeEdit(char fill) { return "edited\n" + std::string(256 << 10, fill); }

std::uintmax_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Whether a file holds `text`, told briefly: the texts here are large.
testing::AssertionResult holds(const std::string& path, const std::string& text)
{
    const std::string now = contentsOf(path);
    if (now == text) return testing::AssertionSuccess();
    return testing::AssertionFailure() << path << " holds " << now.size() << " bytes beginning \"" << now.substr(0, 16)
                                       << "\", not the " << text.size() << " expected";
}

} // namespace

class ConnectionLossTest : public SshdCommander {
protected:
    void SetUp() override
    {
        SshdCommander::SetUp();
        TcpRelayOptions options;
        options.bytesPerSecond = 64 << 10;
        relay = std::make_unique<TcpRelay>(sshd->port(), options);
        harness = std::make_unique<CommanderHarness>(sshd->host(), relay->port(), sshd->hostKeyLine(), userKey);
        harness->model->setLocalURL(QString::fromStdString(local));
    }

    // Saves `text` into `copy` and cuts the link once the server got part of it.
    void saveAndCutMidUpload(const std::string& text)
    {
        writeFile(copy, text);
        letSavePausePass();
        // One look at the size a check: the file is truncated when the upload opens it.
        const auto underWay = [&] {
            const std::uintmax_t size = sizeOf(target);
            return size >= (32u << 10) && size < text.size();
        };
        ASSERT_TRUE(pumpUntil(underWay)) << "the upload never got under way: " << sizeOf(target) << " bytes on the server";
        relay->cut();
        ASSERT_TRUE(pumpUntil([&] { return model().phase().is(SFTPCommanderModel::Phase::Case::failed) && !model().isBusy(); }));
        EXPECT_LT(sizeOf(target), text.size()) << "the link was cut too late";
        EXPECT_EQ(model().phase().message.toStdString(), "Connection lost");
        EXPECT_EQ(model().statusText().value_or(QString()).toStdString(), "Connection lost");
        EXPECT_EQ(model().client(), nullptr);
        EXPECT_TRUE(holds(copy, text));
    }

    // Connects, and opens the remote notes.txt (the file the tests edit, as
    // `copy`) and other.txt (left as it is, as `untouched`) for editing.
    void openNotesAndOther()
    {
        ASSERT_NO_FATAL_FAILURE(connectAndOpenRemote());
        target = remote + "/notes.txt";
        writeFile(target, "old notes");
        writeFile(remote + "/other.txt", "other");
        copy = openCopyOf("notes.txt");
        untouched = openCopyOf("other.txt");
        ASSERT_FALSE(copy.empty());
        ASSERT_FALSE(untouched.empty());
    }

    std::unique_ptr<TcpRelay> relay;
    std::string target;
    std::string copy;
    std::string untouched;
};

TEST_F(ConnectionLossTest, AfterRetryTheNextSaveUploadsAndClosingKeepsAnUnsentEdit)
{
    ASSERT_NO_FATAL_FAILURE(openNotesAndOther());
    model().previewRemote(*harness->remoteItem("other.txt"));
    ASSERT_TRUE(pumpUntil([&] { return !harness->previews.empty(); }));
    const std::string preview = harness->previews.back().localPath.toStdString();

    const std::string first = largeEdit('a');
    ASSERT_NO_FATAL_FAILURE(saveAndCutMidUpload(first));
    // Files asked for again: a lost connection is connected anew, like a failed one.
    model().connectIfNeeded();
    EXPECT_TRUE(model().phase().is(SFTPCommanderModel::Phase::Case::connecting));
    ASSERT_TRUE(pumpUntil([&] { return model().phase().is(SFTPCommanderModel::Phase::Case::failed); }));

    // Retry once the link is back: the copy is still followed, its next save uploads.
    relay->reopen();
    harness->connect();
    ASSERT_TRUE(model().phase().is(SFTPCommanderModel::Phase::Case::ready)) << model().phase().message.toStdString();
    const std::string second = first + "and more\n";
    writeFile(copy, second);
    letSavePausePass();
    ASSERT_TRUE(pumpUntil([&] { return contentsOf(target) == second; }, std::chrono::seconds(60)));
    ASSERT_TRUE(pumpUntil([&] { return !model().isBusy(); }));
    EXPECT_EQ(model().statusText().value_or(QString()).toStdString(), "Saved notes.txt to server");

    // Cut off again, then the tab closes (as Reconnect does): the copies the
    // server holds in full go, the unsent edit stays where the editor has it.
    const std::string third = largeEdit('c');
    ASSERT_NO_FATAL_FAILURE(saveAndCutMidUpload(third));
    model().disconnect();
    harness->model.reset();
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(untouched) && !fs::exists(preview); }));
    EXPECT_TRUE(holds(copy, third));
}

TEST_F(ConnectionLossTest, QuittingKeepsAnUnsentEdit)
{
    ASSERT_NO_FATAL_FAILURE(openNotesAndOther());
    const std::string edit = largeEdit('q');
    ASSERT_NO_FATAL_FAILURE(saveAndCutMidUpload(edit));

    // The application quits with the model still there.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(fs::exists(untouched));
    EXPECT_TRUE(holds(copy, edit));
}
