// The file-manager window against a real sshd, driven as a user drives it:
// its states, the save dialog, drops, previews, the permissions sheet, the
// prompts, the conflict question and the transfer rows.
#include "SshdCommander.h"

#include "FileManager/Views/CommanderPane.h"
#include "FileManager/Views/CommanderPrompt.h"
#include "FileManager/Views/ConflictSheet.h"
#include "FileManager/Views/FileTableModel.h"
#include "FileManager/Views/FileTableView.h"
#include "FileManager/Views/PermissionsSheet.h"
#include "FileManager/Views/PreviewDialog.h"
#include "FileManager/Views/SFTPCommanderContent.h"
#include "FileManager/Views/SFTPCommanderView.h"
#include "FileManager/Views/TransfersPanel.h"

#include "support/LayoutCheck.h"
#include "support/Loopback.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;
namespace fs = std::filesystem;

namespace {

using Case = SFTPCommanderModel::Phase::Case;

// Matches the whole visible text, so a title with an ellipsis must be passed with the same "…"
// character. The result is nullptr when nothing matches; the local menu test relies on that to
// show that a folder has no Preview entry.
QAction* action(QMenu& menu, const QString& title)
{
    for (QAction* item : menu.actions())
        if (item->text() == title) return item;
    return nullptr;
}

// Separators become "—" entries, so one list comparison checks the wording, the order and the
// grouping of a menu together.
QStringList titles(QMenu& menu)
{
    QStringList result;
    for (QAction* item : menu.actions()) result << (item->isSeparator() ? QStringLiteral("—") : item->text());
    return result;
}

// The mask 07777 drops the file type and keeps the nine permission bits plus setuid, setgid and
// sticky: a regular file's 0100755 becomes 0755. A failed stat gives 0, which looks the same as a
// file with no permissions.
std::uint32_t modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// Fixture that puts a window around the model prepared by the base fixture. The remote and local
// folders are both reachable as ordinary paths here, so tests create files and check results
// directly on disk while the window goes through sshd.
class CommanderWindow : public SshdCommander {
protected:
    void SetUp() override
    {
        // The base must run first, because it sets up the harness whose model is moved into the
        // view on the next line. From then on tests reach the model through m(), not through
        // harness->model; the harness itself stays in use for its clock.
        SshdCommander::SetUp();
        view = std::make_unique<SFTPCommanderView>(std::move(harness->model));
        view->resize(1100, 640);
    }
    void TearDown() override
    {
        // The window goes before the preview is closed. The preview dialog is one shared object
        // that outlives a test, so leaving it open would let the next test start with it visible.
        view.reset();
        PreviewDialog::shared().close();
    }

    // These accessors go through the view on each call, so they are valid only between SetUp and
    // TearDown.
    SFTPCommanderModel& m() { return view->model(); }
    SFTPCommanderContent& content() { return *view->content(); }
    FileTableView& remoteTable() { return *content().remotePane()->table(); }
    FileTableView& localTable() { return *content().localPane()->table(); }

    // Shows the window, which connects, and opens the test's remote folder.
    void showConnected()
    {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Ready alone is not enough: an operation may still be running in that phase, so the model
        // must also be idle. The phase's message is printed if the wait fails, which tells why a
        // connect did not succeed.
        ASSERT_TRUE(pumpUntil([&] { return m().phase().is(Case::ready) && !m().isBusy(); }))
            << m().phase().message.toStdString();
        // A fatal assertion inside a helper leaves only that helper, which is why tests wrap these
        // calls in ASSERT_NO_FATAL_FAILURE.
        openRemote(remote);
    }
    void openRemote(const std::string& path)
    {
        m().openRemote(path);
        // Both conditions matter: the model can be idle with the old path still set. The paths are
        // compared as exact strings, so pass the path in the form the model reports it.
        ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && m().remotePath() == path; }));
    }
    void settle()
    {
        // Waits for the model to be idle and for each job to be done; with no jobs at all, an idle
        // model is enough. Cancelled jobs count as done too, so callers still have to check the
        // outcome or the files.
        ASSERT_TRUE(pumpUntil([&] {
            if (m().isBusy()) return false;
            for (const TransferJob& job : m().transfers())
                if (!job.done) return false;
            return true;
        }));
    }
    // Row ids are a side prefix and the full path: with remote "/srv/t", the name "a.txt" gives
    // "R:/srv/t/a.txt". Rows of this computer use "L:" instead.
    QString rid(const std::string& name) const { return QString::fromStdString("R:" + remote + "/" + name); }
    // Selects a remote row as a click does.
    void selectRemote(const std::string& name)
    {
        // A negative row means the name is not in the table yet, so wait for the listing before
        // calling this after a change on the server.
        const int row = remoteTable().tableModel()->rowOf(rid(name));
        ASSERT_GE(row, 0) << name;
        // ClearAndSelect drops an earlier selection, and Rows extends the choice from column 0 to
        // the whole row.
        remoteTable().selectionModel()->select(remoteTable().model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The caller owns the menu and has to keep it alive while its actions are triggered. The
    // result is null when the id has no menu.
    std::unique_ptr<QMenu> remoteMenu(const std::string& name)
    {
        return content().remoteRowMenu(rid(name));
    }

    std::unique_ptr<SFTPCommanderView> view;
};

TEST_F(CommanderWindow, ConnectsWhenShownListsAndDisconnectsWhenClosed)
{
    EXPECT_EQ(view->windowTitle(), SFTPCommanderView::titleFor(m().connection()));
    EXPECT_TRUE(view->windowTitle().startsWith(QStringLiteral("SFTP — ")));
    // Connecting from the first frame, before the connect has started.
    EXPECT_EQ(content().shownStateView(), content().connectingView());
    EXPECT_EQ(content().connectingLabel()->text(),
              QStringLiteral("Connecting to ") + m().connection().displayTitle() + QChar(0x2026));

    // The files exist before the window is shown, so the first listing of the folder already
    // contains them.
    writeFile(remote + "/a.txt", "aaa");
    fs::create_directory(remote + "/sub");
    writeFile(local + "/l.txt", "l");
    // Counts while no operation has left a text.
    m().refreshLocal();
    // The remote count is 0 although two entries are on disk, because nothing has been listed over
    // the connection yet.
    EXPECT_EQ(content().statusLabel()->text(), QStringLiteral("1 local · 0 remote"));
    ASSERT_NO_FATAL_FAILURE(showConnected());
    // The listing's progress text stays until the next operation replaces it.
    EXPECT_EQ(content().statusLabel()->text(), QString::fromStdString("Opening " + remote) + QChar(0x2026));
    EXPECT_EQ(content().shownStateView(), content().readyView());
    QStringList shown;
    for (const auto& e : remoteTable().shownEntries()) shown << e.name;
    // The folder comes first even though "a.txt" precedes "sub" alphabetically: folders are
    // grouped ahead of files.
    EXPECT_EQ(shown, QStringList({"sub", "a.txt"}));
    EXPECT_FALSE(content().transfersPanel()->isVisibleTo(view.get()));

    // Crumbs: "/" first, then each folder of the path; the parent of "/" is "/".
    const auto crumbs = content().remotePane()->crumbButtons();
    // The expected number comes from the same path splitting the pane's crumbs stand for, so the
    // test does not depend on how deep the temporary folder lies.
    ASSERT_EQ(crumbs.size(), CommanderRows::pathCrumbs(QString::fromStdString(remote)).size());
    crumbs.first()->click();
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && m().remotePath() == "/"; }));
    content().remotePane()->parentButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy(); }));
    EXPECT_EQ(m().remotePath(), "/");

    // A search filters the rows but never the counts.
    ASSERT_NO_FATAL_FAILURE(openRemote(remote));
    // The spaces around the text and its capitals must not matter: "  A.T " still finds "a.txt"
    // and hides "sub".
    QTest::keyClicks(content().remotePane()->searchField(), QStringLiteral("  A.T "));
    EXPECT_EQ(remoteTable().shownEntries().size(), 1);
    EXPECT_TRUE(content().remotePane()->clearSearchButton()->isVisibleTo(view.get()));
    EXPECT_EQ(m().remoteItems().size(), 2u);
    EXPECT_TRUE(content().remoteItemForID(rid("sub")).has_value()) << "lookups ignore the search";

    // Closing has to reach idle at once; the event loop is not run between the close and the
    // check.
    view->close();
    EXPECT_TRUE(m().phase().is(Case::idle));
}

TEST_F(CommanderWindow, AFailedConnectShowsTheErrorAndRetries)
{
    // A closed loopback port: the connect fails.
    auto failing = std::make_unique<CommanderHarness>("127.0.0.1", freeLoopbackPort(), sshd->hostKeyLine(), userKey);
    // The harness is declared before the window, so it is destroyed after it. The host key and
    // user key are the real server's, leaving the port as the reason for the failure.
    SFTPCommanderView window(std::move(failing->model));
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.model().phase().is(Case::failed); }));
    EXPECT_EQ(window.content()->shownStateView(), window.content()->failedView());
    EXPECT_EQ(window.content()->failureMessage()->text(), window.model().phase().message);
    EXPECT_FALSE(window.content()->failureMessage()->text().isEmpty());
    // Showing again does not retry; Retry does.
    window.hide();
    window.show();
    // Checked without running the event loop, so a connect started by the second show would be
    // seen here as a change of phase.
    EXPECT_TRUE(window.model().phase().is(Case::failed));
    window.content()->retryButton()->click();
    // Retry must switch to the connecting view right away, before the new attempt has had time to
    // fail; the next wait then sees that attempt end in failure as well.
    EXPECT_EQ(window.content()->shownStateView(), window.content()->connectingView());
    ASSERT_TRUE(pumpUntil([&] { return window.model().phase().is(Case::failed); }));
}

TEST_F(CommanderWindow, DownloadThroughTheSaveDialog)
{
    writeFile(remote + "/report.txt", "quarterly figures");
    ASSERT_NO_FATAL_FAILURE(showConnected());
    auto menu = remoteMenu("report.txt");
    ASSERT_TRUE(menu);
    // The list fixes the order as well as the wording. A new menu entry has to be added here in
    // its place.
    EXPECT_EQ(titles(*menu), QStringList({"Preview", "Open", "Edit", "Download…", "Get Info", "Rename…", "Permissions…",
                                          "Copy Path", "—", "New Folder…", "New File…", "—", "Delete"}));
    action(*menu, "Download…")->trigger();
    // The cast gives nullptr for any other kind of dialog, and the assertion after it stops the
    // test before the pointer is used.
    auto* dialog = qobject_cast<QFileDialog*>(content().saveDialog());
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(pumpUntil([&] { return dialog->isVisible(); }));
    // Qt's own dialog: the name is typed into its field and confirmed.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name) << "not Qt's own file dialog";
    EXPECT_EQ(name->text(), "report.txt");
    const std::string target = local + "/saved copy.txt";
    // An absolute path typed as the name decides the folder too, whatever folder the dialog is
    // showing. The space in it checks that the path is carried through whole.
    name->setText(QString::fromStdString(target));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    buttons->button(QDialogButtonBox::Save)->click();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(contentsOf(target), "quarterly figures");
    ASSERT_EQ(content().transfersPanel()->rows().size(), 1);
    const TransferRow* row = content().transfersPanel()->rows().first();
    EXPECT_EQ(row->tint(), TransferRow::Tint::green);
    EXPECT_EQ(row->outcomeLabel()->text(), "100%");
    EXPECT_FALSE(row->cancelButton()->isVisibleTo(view.get()));
    EXPECT_TRUE(content().transfersPanel()->clearButton()->isVisibleTo(view.get()));
    // The finished row goes 3.5 seconds later, and the panel with it.
    harness->clock.advance(std::chrono::milliseconds(3500));
    EXPECT_TRUE(content().transfersPanel()->rows().isEmpty());
    EXPECT_FALSE(content().transfersPanel()->isVisibleTo(view.get()));
}

TEST_F(CommanderWindow, UploadByDropAsksAboutExistingNames)
{
    writeFile(local + "/notes.txt", "new notes");
    writeFile(remote + "/notes.txt", "old notes");
    ASSERT_NO_FATAL_FAILURE(showConnected());

    // Files from another application dropped on the server's table.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(local + "/notes.txt"))});
    // True means the drop was taken, not that anything was copied: the check for existing names
    // comes later, so the question is waited for.
    ASSERT_TRUE(remoteTable().acceptDrop(files));
    ASSERT_TRUE(pumpUntil([&] { return content().conflictSheet() && content().conflictSheet()->isVisible(); }));
    EXPECT_EQ(content().conflictSheet()->titleLabel()->text(), "\"notes.txt\" already exists");
    // Escape answers Cancel: nothing is sent.
    QTest::keyClick(content().conflictSheet(), Qt::Key_Escape);
    // The model's conflict name is cleared once the answer has been handled. Waiting for that
    // first keeps settle from returning while the question is still open.
    ASSERT_TRUE(pumpUntil([&] { return !m().conflictName(); }));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(contentsOf(remote + "/notes.txt"), "old notes");

    // This computer's rows dragged from the local table: Return on the question replaces.
    m().refreshLocal();
    // The drag data is kept in a variable because the same rows are dropped on their own table
    // further down.
    auto drag = localTable().dragData({QString::fromStdString("L:" + local + "/notes.txt")});
    ASSERT_TRUE(remoteTable().acceptDrop(*drag));
    ASSERT_TRUE(pumpUntil([&] { return content().conflictSheet() && content().conflictSheet()->isVisible(); }));
    content().conflictSheet()->button(SFTPCommanderModel::ConflictChoice::replace)->click();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(contentsOf(remote + "/notes.txt"), "new notes");
    ASSERT_FALSE(content().transfersPanel()->rows().isEmpty());
    // The last row is read because the drop answered with Cancel may have left a row of its own
    // before this one.
    EXPECT_EQ(content().transfersPanel()->rows().last()->nameLabel()->text(), "notes.txt");
    // One item after the relisting shows that the file was replaced in place and no second copy
    // was added beside it.
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && m().remoteItems().size() == 1; }));

    // Local rows dropped on the local table, and remote rows on the remote table, do nothing.
    const auto jobs = m().transfers().size();
    // A drop on its own side still returns true, so the return value proves nothing here. The
    // unchanged number of jobs does.
    EXPECT_TRUE(localTable().acceptDrop(*drag));
    EXPECT_TRUE(remoteTable().acceptDrop(*remoteTable().dragData({rid("notes.txt")})));
    // A transfer could be started from a queued event, so the loop runs for a while before the
    // count is compared.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(m().transfers().size(), jobs);
}

TEST_F(CommanderWindow, RemoteRowsFromAnotherWindowAreRefused)
{
    writeFile(remote + "/secret.txt", "this server's");
    ASSERT_NO_FATAL_FAILURE(showConnected());
    // Another window's model, for another server: its rows name files there.
    CommanderHarness other(sshd->host(), sshd->port(), sshd->hostKeyLine(), userKey);
    SFTPCommanderContent otherWindow(*other.model);
    // The row id is the same text as in the accepted drag at the end of this test. The refusal
    // therefore cannot rest on the id or path; it has to depend on which window the drag came
    // from.
    auto foreign = otherWindow.remotePane()->table()->dragData({rid("secret.txt")});
    // A foreign drag is refused with false, unlike a same-side drop, which returns true and does
    // nothing.
    EXPECT_FALSE(localTable().acceptDrop(*foreign));
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(m().transfers().isEmpty());
    EXPECT_FALSE(fs::exists(local + "/secret.txt"));
    // The same row of this window's own table downloads.
    EXPECT_TRUE(localTable().acceptDrop(*remoteTable().dragData({rid("secret.txt")})));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(contentsOf(local + "/secret.txt"), "this server's");
}

TEST_F(CommanderWindow, PreviewsAnImageThenATextFile)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(remote + "/shot.png"), "PNG"));
    writeFile(remote + "/readme.md", "# Title\n<b>not bold</b>\n");
    ASSERT_NO_FATAL_FAILURE(showConnected());
    PreviewDialog& preview = PreviewDialog::shared();

    remoteTable().setFocus();
    ASSERT_NO_FATAL_FAILURE(selectRemote("shot.png"));
    QTest::keyClick(&remoteTable(), Qt::Key_Space);
    // The title is part of the condition because the dialog is shared and loads in the background:
    // visible and not loading could still describe an earlier file.
    ASSERT_TRUE(pumpUntil([&] { return preview.isVisible() && !preview.isLoading() && preview.windowTitle() == "shot.png"; }));
    ASSERT_EQ(preview.content().kind, PreviewContent::Kind::image);
    EXPECT_EQ(preview.content().image.size(), QSize(64, 48));

    auto menu = remoteMenu("readme.md");
    action(*menu, "Preview")->trigger();
    // Without the title check this would pass at once on the image that is already loaded.
    ASSERT_TRUE(pumpUntil([&] { return !preview.isLoading() && preview.windowTitle() == "readme.md"; }));
    ASSERT_EQ(preview.content().kind, PreviewContent::Kind::text);
    // The tags and the "#" have to survive. If the view had taken the text as HTML, toPlainText
    // would return it without the <b> tags.
    EXPECT_EQ(preview.textView()->toPlainText(), "# Title\n<b>not bold</b>\n");
}

TEST_F(CommanderWindow, PermissionsSheetChangesTheModeAndKeepsSpecialBits)
{
    writeFile(remote + "/tool", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((remote + "/tool").c_str(), 04755), 0);
    ASSERT_NO_FATAL_FAILURE(showConnected());
    auto menu = remoteMenu("tool");
    action(*menu, "Permissions…")->trigger();
    PermissionsSheet* sheet = content().permissionsSheet();
    ASSERT_TRUE(sheet);
    // The sheet shows the nine ordinary bits: the file is 04755, but the label says "755" without
    // the setuid digit.
    EXPECT_EQ(sheet->octalLabel()->text(), "755");
    // The first index is the class (1 group, 2 others) and the second the permission, where 2 is
    // execute.
    sheet->box(1, 2)->click(); // Group Execute off
    sheet->box(2, 2)->click(); // Others Execute off
    sheet->applyButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && modeOf(remote + "/tool") != 04755; }));
    // 755 less group execute (010) and others execute (001) is 744. The setuid bit 04000, which
    // the sheet does not show, must be carried over, giving 04744.
    EXPECT_EQ(modeOf(remote + "/tool"), 04744u);
    // The mode on disk changes before the table is up to date, so wait again for the new listing
    // and look the row up afresh.
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy(); }));
    const int row = remoteTable().tableModel()->rowOf(rid("tool"));
    EXPECT_EQ(remoteTable().tableModel()->index(row, 4).data().toString(), "rwxr--r--");
}

TEST_F(CommanderWindow, PromptsCreateRenameGoToAndInform)
{
    writeFile(remote + "/old.txt", "x");
    ASSERT_NO_FATAL_FAILURE(showConnected());
    CommanderPane& pane = *content().remotePane();

    // New folder: the shared name starts empty every time.
    pane.newFolderButton()->click();
    ASSERT_TRUE(content().prompt());
    EXPECT_EQ(content().prompt()->title(), "New Folder (Remote)");
    EXPECT_EQ(content().prompt()->field()->placeholderText(), "Folder name");
    QTest::keyClicks(content().prompt()->field(), "abandoned");
    content().prompt()->button("Cancel")->click();
    pane.newFolderButton()->click();
    // "abandoned" was typed into the cancelled prompt. An empty field here shows that cancelling
    // does not leave the text for the next prompt.
    EXPECT_TRUE(content().prompt()->field()->text().isEmpty());
    QTest::keyClicks(content().prompt()->field(), "made here");
    QTest::keyClick(content().prompt()->field(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return fs::is_directory(remote + "/made here") && !m().isBusy(); }));

    // Rename acts on the first selected row; the prompt opens with its name.
    ASSERT_TRUE(pumpUntil([&] { return remoteTable().tableModel()->rowOf(rid("old.txt")) >= 0; }));
    EXPECT_FALSE(pane.renameButton()->isEnabled());
    ASSERT_NO_FATAL_FAILURE(selectRemote("old.txt"));
    EXPECT_TRUE(pane.renameButton()->isEnabled());
    pane.renameButton()->click();
    EXPECT_EQ(content().prompt()->title(), "Rename");
    EXPECT_EQ(content().prompt()->field()->text(), "old.txt");
    content().prompt()->field()->setText("new.txt");
    content().prompt()->button("Rename")->click();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(remote + "/new.txt") && !m().isBusy(); }));

    // Go to a folder by the table's key.
    remoteTable().setFocus();
    QTest::keyClick(&remoteTable(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(content().prompt());
    EXPECT_EQ(content().prompt()->title(), "Go to Folder (" + m().connection().displayTitle() + ")");
    // The prompt opens with the current folder, so setText below replaces that path instead of
    // adding to it.
    EXPECT_EQ(content().prompt()->field()->text(), QString::fromStdString(remote));
    content().prompt()->field()->setText(QString::fromStdString(remote + "/made here"));
    content().prompt()->button("Go")->click();
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && m().remotePath() == remote + "/made here"; }));
    EXPECT_TRUE(content().remotePane()->emptyNote()->isVisibleTo(view.get()));
    // Backspace alone goes to the parent folder; with Control and Shift the same key deletes, as
    // used at the end of this test.
    QTest::keyClick(&remoteTable(), Qt::Key_Backspace);
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && m().remotePath() == remote; }));

    // Information, and its Copy Path.
    ASSERT_TRUE(pumpUntil([&] { return remoteTable().tableModel()->rowOf(rid("new.txt")) >= 0; }));
    // The temporary menu lives until the end of this statement, long enough for the trigger to
    // run.
    action(*remoteMenu("new.txt"), "Get Info")->trigger();
    EXPECT_EQ(content().prompt()->title(), "Info");
    EXPECT_TRUE(content().prompt()->messageLabel()->text().startsWith("new.txt\n"));
    content().prompt()->button("Copy Path")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(remote + "/new.txt"));

    // The local go-to takes the path exactly as typed.
    localTable().setFocus();
    QTest::keyClick(&localTable(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(content().prompt()->title(), "Go to Folder (This Computer)");
    content().prompt()->field()->setText(QString::fromStdString(local + "/trailing "));
    content().prompt()->button("Go")->click();
    // The trailing space must not be trimmed, since it can belong to a real folder name. The path
    // is taken over even though this test never creates that folder.
    EXPECT_EQ(m().localURL(), QString::fromStdString(local + "/trailing "));

    // Deleting by key asks nothing.
    ASSERT_NO_FATAL_FAILURE(selectRemote("new.txt"));
    // The table and the model each hold a selection. Both are checked before the key is sent, so a
    // failed delete is not confused with a selection that never reached the model.
    ASSERT_EQ(remoteTable().selectedEntryIDs(), QStringList({rid("new.txt")}));
    ASSERT_EQ(m().remoteSelection().size(), 1);
    remoteTable().setFocus();
    QTest::keyClick(&remoteTable(), Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(remote + "/new.txt") && !m().isBusy(); }))
        << m().statusText().value_or("").toStdString() << " selected " << remoteTable().selectedEntryIDs().join(',').toStdString();
}

TEST_F(CommanderWindow, ServerNamesStayPlainTextInRowsTransfersAndTheStatusLine)
{
    writeFile(remote + "/<b>bold", "1");
    writeFile(remote + "/two\nlines", "2");
    ASSERT_NO_FATAL_FAILURE(showConnected());
    QStringList names;
    for (int row = 0; row < remoteTable().model()->rowCount(); ++row)
        names << remoteTable().model()->index(row, 0).data().toString();
    // The line feed is shown as the symbol U+240A, so a name cannot spread over two lines. This is
    // display only: the row ids below still carry the real newline.
    EXPECT_EQ(names, QStringList({"<b>bold", QStringLiteral("two\u240Alines")}));
    EXPECT_EQ(content().statusLabel()->textFormat(), Qt::PlainText);

    ASSERT_TRUE(localTable().acceptDrop(*remoteTable().dragData({rid("two\nlines"), rid("<b>bold")})));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(contentsOf(local + "/<b>bold"), "1");
    QStringList rows;
    for (TransferRow* row : content().transfersPanel()->rows()) {
        EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
        rows << row->nameLabel()->text();
    }
    // Sorting makes the check independent of the order in which the two transfers were added.
    rows.sort();
    EXPECT_EQ(rows, QStringList({"<b>bold", QStringLiteral("two\u240Alines")}));
}

TEST_F(CommanderWindow, TransferRowsShowCancellingCancelledAndClear)
{
    // 8 << 20 bytes is 8 MiB, enough that the download is still under way when it is cancelled.
    writeFile(remote + "/large.bin", std::string(8 << 20, 'x'));
    ASSERT_NO_FATAL_FAILURE(showConnected());
    // The event loop does not run between the start and the click on Cancel, so the row is seen at
    // exactly 0%.
    const QUuid id = m().startDownload(remote + "/large.bin", QString::fromStdString(local + "/large.bin"));
    ASSERT_EQ(content().transfersPanel()->rows().size(), 1);
    TransferRow* row = content().transfersPanel()->rows().first();
    EXPECT_TRUE(content().transfersPanel()->isVisibleTo(view.get()));
    EXPECT_EQ(row->tint(), TransferRow::Tint::accent);
    EXPECT_EQ(row->outcomeLabel()->text(), "0%");
    EXPECT_FALSE(content().transfersPanel()->clearButton()->isVisibleTo(view.get()));
    row->cancelButton()->click();
    // A request to cancel shows at once, but the job is not done yet: the button stays until
    // settle has seen the job end.
    EXPECT_EQ(row->outcomeLabel()->text(), QStringLiteral("Cancelling…"));
    EXPECT_EQ(row->tint(), TransferRow::Tint::red);
    EXPECT_TRUE(row->cancelButton()->isVisibleTo(view.get()));
    ASSERT_NO_FATAL_FAILURE(settle());
    // The row pointer from before the cancel is used again, so the panel has to update its
    // existing row and not build a new one.
    EXPECT_EQ(row->outcomeLabel()->text(), "Cancelled");
    EXPECT_FALSE(row->cancelButton()->isVisibleTo(view.get()));
    // A cancelled download must not leave a partial file under the final name.
    EXPECT_FALSE(fs::exists(local + "/large.bin"));
    content().transfersPanel()->clearButton()->click();
    EXPECT_EQ(m().transfers().size(), 0);
    EXPECT_FALSE(content().transfersPanel()->isVisibleTo(view.get()));
    // 0.999 is 99.9 percent. Rounding to the nearest number would show 100% for a transfer that is
    // still running, so the text rounds down.
    EXPECT_EQ(TransferRow::percentText(0.999), "99%");
    (void)id;
}

TEST_F(CommanderWindow, LocalRowMenuActsOnItsRow)
{
    writeFile(local + "/notes.txt", "n");
    fs::create_directory(local + "/docs");
    m().refreshLocal();
    // No connection is made in this test: the local menu has to work while the remote side is
    // idle. The menu is kept to the end, and its actions stay tied to notes.txt.
    auto menu = content().localRowMenu(QString::fromStdString("L:" + local + "/notes.txt"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), QStringList({"Preview", "Open", "Reveal in File Manager", "Get Info", "Rename…", "Permissions…",
                                          "Copy Path", "—", "New Folder…", "New File…", "—", "Delete"}));
    action(*menu, "Copy Path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(local + "/notes.txt"));
    // Permissions of this computer's file, through the sheet.
    ::chmod((local + "/notes.txt").c_str(), 0640);
    action(*menu, "Permissions…")->trigger();
    ASSERT_TRUE(content().permissionsSheet());
    EXPECT_EQ(content().permissionsSheet()->octalLabel()->text(), "640");
    content().permissionsSheet()->presetButton("755")->click();
    content().permissionsSheet()->applyButton()->click();
    // A local change of mode is complete when the click returns, so nothing is waited for, unlike
    // the remote case.
    EXPECT_EQ(modeOf(local + "/notes.txt"), 0755u);
    // A folder's menu has no preview; an id of the other side has no menu.
    EXPECT_FALSE(action(*content().localRowMenu(QString::fromStdString("L:" + local + "/docs")), "Preview"));
    // The path is a real local file, but the "R:" prefix marks it as a row of the server, so the
    // local side returns no menu.
    EXPECT_FALSE(content().localRowMenu(QString::fromStdString("R:" + local + "/notes.txt")));
    // New file on this computer: "Create" makes it and empties the shared name.
    action(*menu, "New File…")->trigger();
    EXPECT_EQ(content().prompt()->title(), "New File (Local)");
    content().prompt()->field()->setText("fresh.txt");
    content().prompt()->button("Create")->click();
    EXPECT_TRUE(fs::exists(local + "/fresh.txt"));
    action(*menu, "Delete")->trigger();
    // Deleting is waited for, while creating the file above was checked at once: a local delete
    // may finish after the trigger has returned.
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(local + "/notes.txt"); }));
}

// The window at the usual laptop window sizes, both panes listing files:
// nothing reaches past its parent, no label or button shows less than its
// text, and every column but the name (which shortens in its middle) shows
// its widest cell whole.
TEST_F(CommanderWindow, NothingIsCutAtOrdinaryWindowSizes)
{
    writeFile(remote + "/nginx.conf", "server {}\n");
    fs::create_directory(remote + "/logs");
    writeFile(local + "/notes.txt", "n");
    ASSERT_NO_FATAL_FAILURE(showConnected());
    m().refreshLocal();
    ASSERT_TRUE(pumpUntil([&] { return !m().isBusy() && localTable().shownEntries().size() >= 1; }));
    LayoutRules rules;
    // The exemption goes by the header text, so renaming the "Name" column would make its
    // shortened cells count as faults.
    rules.columnShortensOnPurpose = [](const QAbstractItemView& table, int column) {
        return table.model()->headerData(column, Qt::Horizontal).toString() == QStringLiteral("Name");
    };
    for (const QSize size : {QSize(1280, 800), QSize(1366, 768), QSize(1440, 900)}) {
        view->resize(size);
        // A resize leaves layout work in the event queue. It has to be processed before measuring,
        // or the check would see the previous size.
        QApplication::processEvents();
        const QStringList faults = layoutFaults(*view, rules);
        EXPECT_TRUE(faults.isEmpty()) << size.width() << "x" << size.height() << ":\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
    }
    // Each pane's search shows its magnifying glass, drawn by us in the
    // secondary colour, with or without an icon theme.
    const QList<QLabel*> glasses = view->findChildren<QLabel*>(QStringLiteral("searchGlass"));
    ASSERT_EQ(glasses.size(), 2);
    for (const QLabel* glass : glasses) {
        EXPECT_EQ(glass->accessibleName(), QStringLiteral("magnifyingglass"));
        const QImage drawn = glass->pixmap().toImage();
        ASSERT_FALSE(drawn.isNull());
        const QColor secondary = glass->palette().color(QPalette::PlaceholderText);
        int inked = 0;
        int strongest = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                // Fully transparent pixels are background; counting the others shows that
                // something was really drawn.
                if (pixel.alpha() == 0) continue;
                ++inked;
                strongest = std::max(strongest, pixel.alpha());
                // The faintest edge pixels round their colour off.
                if (pixel.alpha() >= 64) EXPECT_EQ(pixel.rgb(), secondary.rgb());
            }
        }
        // At least a tenth of the picture must be inked: a 16 by 16 image has 256 pixels and needs
        // 25. This catches a blank or nearly blank icon.
        EXPECT_GE(inked, drawn.width() * drawn.height() / 10);
        // The limit follows the palette colour's own alpha, which may be translucent: with an
        // alpha of 128 the strongest pixel needs at least 64.
        EXPECT_GE(strongest, secondary.alpha() / 2);
    }
}

// A picture of the file-manager window for the documentation. Runs only when
// VOREL_SCREENSHOT_DIR names the folder to write it to (under Xvfb).
TEST_F(CommanderWindow, Screenshot)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    // The skip comes before any file is made or the window is shown, so an ordinary test run does
    // no work here.
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    fs::create_directory(remote + "/logs");
    fs::create_directory(remote + "/www");
    writeFile(remote + "/backup.tar.gz", std::string(3'500'000, 'b'));
    writeFile(remote + "/deploy.sh", "#!/bin/sh\n");
    ::chmod((remote + "/deploy.sh").c_str(), 0755);
    writeFile(remote + "/nginx.conf", "server {}\n");
    fs::create_directory(local + "/Documents");
    writeFile(local + "/notes.txt", "n");
    writeFile(local + "/photo.jpg", std::string(250'000, 'p'));
    ASSERT_NO_FATAL_FAILURE(showConnected());
    // A finished download in the transfers panel.
    ASSERT_TRUE(localTable().acceptDrop(*remoteTable().dragData({rid("nginx.conf")})));
    // The finished row stays in the panel for the picture because the harness clock is not
    // advanced here, as it is in the save dialog test.
    ASSERT_NO_FATAL_FAILURE(settle());
    m().refreshLocal();
    ASSERT_NO_FATAL_FAILURE(selectRemote("backup.tar.gz"));
    // Gives pending layout and painting time to finish before the window is grabbed.
    QTest::qWait(300);
    // save returns false when the picture cannot be written, so a folder that could not be created
    // shows up here as a failure.
    EXPECT_TRUE(view->grab().save(QDir(folder).filePath(QStringLiteral("file-manager-window.png"))));
}
