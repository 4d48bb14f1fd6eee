/*
 * Drives the main window and its sheets, sidebar, tabs and toolbar the way a user or the app state
 * would, then compares what is shown with what the state and stores hold. Tests that need a window
 * build a MainWindowFixture, and anything the window must find on disk is written before that.
 * Prompts and editors go away some time after they are answered, so a QPointer is polled with
 * waitFor until it turns null, while results that must be immediate are checked without waiting.
 * Texts, titles and widths that depend on their arguments alone are checked from small tables with
 * no window.
 */
#include "MainWindowFixture.h"

#include "Editor/ConnectionEditorDialog.h"
#include "MainWindow/BackupSheet.h"
#include "MainWindow/EditorTarget.h"
#include "MainWindow/PanelResizeHandle.h"
#include "MainWindow/ProductSheets.h"
#include "Services/Views/FeedbackSheet.h"
#include "MainWindow/SSHPasswordPrompt.h"
#include "SessionArea/ModeSwitch.h"
#include "SessionArea/SessionLook.h"
#include "SessionArea/TabChip.h"
#include "Sessions/TerminalSession.h"
#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/SidebarDrops.h"
#include "Sidebar/SidebarView.h"
#include "support/KeyringFixture.h"
#include "support/RunCommand.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace vorel::test {
namespace {

// Collects what password prompts answer, in order of arrival. The completions hold a pointer to
// this object, so it has to stay in place until each question asked with it has been answered.
struct Answers {
    // A missing value means the question was cancelled or withdrawn; an empty string means an
    // empty password was submitted. The length of the list also shows that a question was answered
    // once and not twice.
    std::vector<std::optional<QString>> received;
    // Several questions can share one list: a second completion from the same object appends after
    // the first, which is how the Escape test reads its two answers at indexes 0 and 1.
    PasswordCompletion completion()
    {
        return [this](std::optional<QString> answer) { received.push_back(std::move(answer)); };
    }
};

// Both questions are asked before either is answered, so the second has to wait. The first is
// ended by its button and the second by withdrawal, which covers both ways out of the queue.
TEST(PasswordSheet, AnswersTheQueuedQuestionsOneAfterAnother)
{
    MainWindowFixture f;
    Answers first;
    Answers second;
    // The token identifies one attempt. The second is kept because the withdrawal further down has
    // to name its question without touching the prompt.
    const quint64 firstAttempt = newPasswordAttemptToken();
    const quint64 secondAttempt = newPasswordAttemptToken();
    f.state.askPassword(QStringLiteral("alice"), QStringLiteral("db.example"), firstAttempt, first.completion());
    f.state.askPassword(QStringLiteral("bob"), QStringLiteral("web.example"), secondAttempt, second.completion());

    // A QPointer turns null when its widget is deleted, so the later wait can watch the sheet go
    // without reading a dangling pointer.
    QPointer<SSHPasswordPrompt> sheet = f.window.serverPrompt();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->headline()->text(), QStringLiteral("Password for alice@db.example"));
    EXPECT_EQ(sheet->subtitleLabel()->text(), QStringLiteral("The server is asking for a password."));
    // The button needs text in the field, although Return in the field does not, as the next test
    // shows.
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    QTest::keyClicks(sheet->passwordField(), QStringLiteral("s3cret"));
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
    sheet->connectButton()->click();

    // The answer is delivered inside the click, so nothing is waited for. The size is asserted
    // first because the next line indexes the list.
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0], QStringLiteral("s3cret"));
    EXPECT_TRUE(second.received.empty());
    EXPECT_TRUE(waitFor([&] { return !sheet; }));
    // The second question's sheet must already be up once the first one has been deleted; there is
    // no further wait here.
    QPointer<SSHPasswordPrompt> next = f.window.serverPrompt();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(next->headline()->text(), QStringLiteral("Password for bob@web.example"));
    // What was typed for the first server must not carry over to the second.
    EXPECT_TRUE(next->passwordField()->text().isEmpty());

    // The session behind the shown question goes away (its tab closed): the
    // question is withdrawn, answered none, and its sheet closes.
    withdrawInteractivePassword(secondAttempt);
    EXPECT_TRUE(waitFor([&] { return !next; }));
    // Exactly one answer, so the withdrawal reports to the asker once, and the value is missing
    // rather than empty.
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_FALSE(second.received[0]);
    EXPECT_FALSE(f.window.serverPrompt());
}

// Keeps two outcomes apart that are easy to confuse: Return with nothing typed gives an empty
// password, Escape gives no password.
TEST(PasswordSheet, EscapeCancelsAndReturnSubmitsEvenAnEmptyField)
{
    MainWindowFixture f;
    Answers answers;
    f.state.askPassword(QString(), QStringLiteral("db.example"), newPasswordAttemptToken(), answers.completion());
    QPointer<SSHPasswordPrompt> sheet = f.window.serverPrompt();
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    ASSERT_EQ(answers.received.size(), 1u);
    // An optional without a value never equals a QString, so this passes only if an answer was
    // really submitted.
    EXPECT_EQ(answers.received[0], QString());

    // The same list is reused, so this question's answer lands at index 1.
    f.state.askPassword(QStringLiteral("u"), QStringLiteral("h"), newPasswordAttemptToken(), answers.completion());
    sheet = f.window.serverPrompt();
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet->passwordField(), Qt::Key_Escape);
    ASSERT_EQ(answers.received.size(), 2u);
    EXPECT_FALSE(answers.received[1]);
    EXPECT_TRUE(waitFor([&] { return !f.window.serverPrompt(); }));

    // Masking: each non-empty part becomes "***".
    struct Case {
        QString text;
        bool hidden;
        QString shown;
    };
    // Hiding replaces the whole text whatever its length, but an empty text stays empty, so a
    // missing part does not show up as "***".
    for (const Case& c : {Case{"alice", false, "alice"}, {"alice", true, "***"}, {"", true, ""}})
        EXPECT_EQ(SSHPasswordPrompt::masked(c.text, c.hidden), c.shown);
}

// Here the question comes from the saved record's own setting before a session exists, so it uses
// connectionPrompt() and not serverPrompt().
TEST(PasswordSheet, AConnectionThatAsksOpensOnlyAfterItsPassword)
{
    SSHConnection asking = savedRecord(QStringLiteral("vault-box"));
    asking.askPassword = true;
    MainWindowFixture f({asking});
    f.state.open(f.connections.connections().front());
    QPointer<SSHPasswordPrompt> sheet = f.window.connectionPrompt();
    ASSERT_TRUE(sheet);
    // The headline carries the record's name and the subtitle the full address, unlike the
    // server's question, which puts user and host in the headline.
    EXPECT_EQ(sheet->headline()->text(), QStringLiteral("Password for vault-box"));
    EXPECT_EQ(sheet->subtitleLabel()->text(), QStringLiteral("root@vault-box.invalid:22"));
    sheet->cancelButton()->click();
    // Cancelling clears the pending connection at once and leaves no half-opened session; only the
    // deletion of the sheet is waited for.
    EXPECT_FALSE(f.state.passwordPromptConnection());
    EXPECT_TRUE(f.state.sessions().empty());
    EXPECT_TRUE(waitFor([&] { return !sheet; }));
}

TEST(MainWindow, DoubleClickOnASavedConnectionOpensItsTab)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("web"))});
    const QUuid id = f.connections.connections().front().id;
    ConnectionTreeView* tree = f.window.sidebar()->treeView();
    // visualRect() answers in viewport coordinates, which is why the clicks go to the viewport and
    // not to the tree. It is invalid for a row that is not laid out, so the assert keeps the click
    // from landing nowhere.
    const QRect row = tree->visualRect(f.window.sidebar()->model()->connectionIndex(id));
    ASSERT_TRUE(row.isValid());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(f.state.sessions().size(), 1u);
    ASSERT_EQ(f.area().chips().size(), 1);
    TabChip* chip = f.area().chips().front();
    EXPECT_EQ(chip->titleLabel()->text(), QStringLiteral("web"));
    // Compared with the colour for the session's present state, not a fixed one, so the check does
    // not depend on how far connecting has got.
    EXPECT_EQ(chip->stateDot()->property("fillColor").value<QColor>(),
        SessionLook::stateColor(f.state.sessions().front()->state()));
    // A second double-click brings the open session forward instead.
    f.openLocal();
    // The saved connection and the local terminal make two sessions. The count staying at two,
    // with the saved connection selected, shows that no third one was opened.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(f.state.sessions().size(), 2u);
    EXPECT_EQ(f.state.selectedSession()->connection().id, id);
}

// The target's id decides whether a request keeps the open sheet or replaces it: "new" on "new"
// keeps it, while going from "new" to a record's id, or back, swaps it.
TEST(MainWindow, EditorSheetIsKeyedByItsTarget)
{
    MainWindowFixture f({savedRecord(QStringLiteral("web"))});
    f.window.sidebar()->newConnectionButton()->click();
    QPointer<ConnectionEditorDialog> editor = f.window.editorDialog();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowModality(), Qt::WindowModal);
    EXPECT_EQ(f.window.editorTargetId(), QStringLiteral("new"));
    // The menu command while a new-connection sheet is open keeps it.
    f.state.requestNewConnection();
    // The same object, not merely an equal one, so anything already typed in the sheet would
    // survive the command.
    EXPECT_EQ(f.window.editorDialog(), editor.data());

    const SSHConnection record = f.connections.connections().front();
    f.window.openEditor(EditorTarget::edit(record));
    // Waits on the old pointer before taking the new one. Reusing the variable then makes the next
    // wait watch the record's sheet.
    EXPECT_TRUE(waitFor([&] { return !editor; }));
    EXPECT_EQ(f.window.editorTargetId(), json::uuidString(record.id));
    editor = f.window.editorDialog();
    f.state.requestNewConnection();
    EXPECT_TRUE(waitFor([&] { return !editor; }));
    EXPECT_EQ(f.window.editorTargetId(), QStringLiteral("new"));

    f.window.openEditor(EditorTarget::newIn(QStringLiteral("Prod/Web")));
    // The group path is part of the id, so a new connection in a group counts as a different
    // target from a plain new one.
    EXPECT_EQ(f.window.editorTargetId(), QStringLiteral("new:Prod/Web"));
    f.window.editorDialog()->reject();
    EXPECT_FALSE(f.window.editorTargetId());
}

TEST(MainWindow, UnreadableDataFilesAreToldOnce)
{
    // The broken file has to exist and be closed before the fixture is built, because the window's
    // start is what reads it.
    QFile broken(QDir(dataDirectory()).filePath(QStringLiteral("connections.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    MainWindowFixture f;
    ASSERT_TRUE(waitFor([&] { return f.window.setAsideAlert(); }));
    QMessageBox* alert = f.window.setAsideAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Some data files could not be read"));
    // Only the fixed part of the new name is compared, since what follows it is not known to the
    // test.
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("connections.json.unreadable-")));
    alert->accept();
    EXPECT_TRUE(waitFor([&] { return !f.window.setAsideAlert(); }));
    // The start task runs a second time with the alert already accepted; files that were reported
    // must not be reported again.
    f.window.runStartTask();
    EXPECT_FALSE(f.window.setAsideAlert());
}

// Two kinds of damage at once: a file that is not JSON at all, and a valid one with a few unusable
// entries. The alert has to list them separately, because the first lost everything and the second
// only part.
TEST(MainWindow, TheUnreadableFilesAlertSaysWhatWasKept)
{
    const QDir data(dataDirectory());
    QFile connections(data.filePath(QStringLiteral("connections.json")));
    ASSERT_TRUE(connections.open(QIODevice::WriteOnly));
    connections.write("{ not json");
    connections.close();
    // 50 history entries, two of them without the connection name they need.
    QByteArray history = "[";
    for (int i = 0; i < 50; ++i) {
        // The fragment holds the whole key with its trailing comma or nothing, so the JSON stays
        // valid either way. An empty name is accepted; only entries 7 and 31, where the key is
        // absent, are rejected, which leaves 50 - 2 = 48.
        const QByteArray name = i == 7 || i == 31 ? QByteArray() : QByteArray(R"("connectionName":"", )");
        history += (i ? "," : "") + QByteArray(R"({"id":")") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1()
            + R"(", "command":"echo )" + QByteArray::number(i) + R"(", )" + name
            + R"("timestamp":"2024-05-01T09:30:00Z"})";
    }
    QFile historyFile(data.filePath(QStringLiteral("history.json")));
    ASSERT_TRUE(historyFile.open(QIODevice::WriteOnly));
    historyFile.write(history + "]");
    historyFile.close();

    MainWindowFixture f;
    // History is loaded in the background, so its entries are counted only after it says it is
    // loaded.
    ASSERT_TRUE(waitFor([&] { return f.history.isLoaded(); }));
    ASSERT_EQ(f.history.entries().size(), 48);
    ASSERT_TRUE(waitFor([&] { return f.window.setAsideAlert(); }));
    const QStringList paragraphs = f.window.setAsideAlert()->informativeText().split(QStringLiteral("\n\n"));
    // Two pairs of a heading and its files. The count is asserted before indexing, and the full
    // text is printed if it differs.
    ASSERT_EQ(paragraphs.size(), 4) << f.window.setAsideAlert()->informativeText().toStdString();
    EXPECT_EQ(paragraphs[0], QStringLiteral("Vorel kept them unchanged under a new name and started without their contents:"));
    EXPECT_TRUE(paragraphs[1].contains(QStringLiteral("connections.json.unreadable-")));
    // A file must not appear under both headings, or the user could not tell which contents were
    // kept.
    EXPECT_FALSE(paragraphs[1].contains(QStringLiteral("history")));
    EXPECT_EQ(paragraphs[2], QStringLiteral("Vorel kept them unchanged under a new name and started with the entries it could read:"));
    EXPECT_TRUE(paragraphs[3].contains(QStringLiteral("history.json.unreadable-")));
    EXPECT_TRUE(paragraphs[3].endsWith(QStringLiteral(" (48 of 50 history entries)"))) << paragraphs[3].toStdString();
}

// The road a new user takes: the ＋ button, the editor, the sidebar row.
TEST(MainWindow, AConnectionAddedThroughThePlusButtonShowsInTheSidebarAndMovesByDrop)
{
    // Declared before the window so that the keyring is there when the editor saves a password and
    // is torn down after the window.
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("db"))});
    SidebarView* sidebar = f.window.sidebar();
    ConnectionTreeModel* model = sidebar->model();

    sidebar->newConnectionButton()->click();
    QPointer<ConnectionEditorDialog> editor = f.window.editorDialog();
    ASSERT_TRUE(editor);
    // setText() does not emit textEdited, the signal for changes made by a user, so it is emitted
    // by hand. An ASSERT inside a lambda leaves only the lambda: a missing field fails the test,
    // but the lines after the call still run.
    auto type = [&](const QString& name, const QString& text) {
        auto* field = editor->findChild<QLineEdit*>(name);
        ASSERT_TRUE(field) << name.toStdString();
        field->setText(text);
        Q_EMIT field->textEdited(text);
    };
    auto click = [&](const QString& name) {
        auto* button = editor->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button) << name.toStdString();
        button->click();
    };
    type(QStringLiteral("name"), QStringLiteral("web"));
    type(QStringLiteral("host"), QStringLiteral("web.example"));
    type(QStringLiteral("port"), QStringLiteral("2222"));
    type(QStringLiteral("username"), QStringLiteral("deploy"));
    // The credentials tab and the password method are chosen before the password is entered, in
    // the order a user would meet them.
    editor->selectTab(EditorTab::credentials);
    click(QStringLiteral("method.password"));
    type(QStringLiteral("password"), QStringLiteral("pa55"));
    click(QStringLiteral("save"));
    // The sheet closes on a successful save, so the record is looked for only after this.
    ASSERT_TRUE(waitFor([&] { return !editor; }));

    const SSHConnection* web = nullptr;
    for (const SSHConnection& c : f.connections.connections())
        if (c.name == QStringLiteral("web")) web = &c;
    ASSERT_TRUE(web);
    const QUuid id = web->id;
    EXPECT_EQ(web->host, QStringLiteral("web.example"));
    EXPECT_EQ(web->port, 2222);
    EXPECT_EQ(web->username, QStringLiteral("deploy"));
    // The password is read back with a separate program, which proves it reached the keyring under
    // the account name built from the record's id and field. The fixture's environment makes that
    // program use the test's keyring.
    CommandOptions options;
    options.environment = keyring.environment();
    EXPECT_EQ(runCommand({"secret-tool", "lookup", "service", keychainServiceName.toStdString(), "account",
                  ConnectionSecrets::account(id, SecretField::password).toStdString()},
                  options)
                  .output,
        "pa55");

    // Under its group's header, with its tile.
    const QModelIndex row = model->connectionIndex(id);
    ASSERT_TRUE(row.isValid());
    // No group was entered in the editor, so the record falls under "General".
    EXPECT_EQ(row.parent(), model->groupIndex(QStringLiteral("General")));
    EXPECT_EQ(row.data(ConnectionTreeModel::TitleRole).toString(), QStringLiteral("web"));
    EXPECT_EQ(row.data(ConnectionTreeModel::OSKeyRole).toString(), QStringLiteral("linux"));
    EXPECT_TRUE(sidebar->treeView()->visualRect(row).isValid());

    // Search keeps it and drops the other record.
    const QUuid db = f.connections.connections().front().id;
    // Upper case typed against a lower case name: matching ignores case, while the state keeps the
    // text as typed.
    QTest::keyClicks(sidebar->searchField(), QStringLiteral("WEB"));
    EXPECT_TRUE(model->connectionIndex(id).isValid());
    EXPECT_FALSE(model->connectionIndex(db).isValid());
    EXPECT_EQ(f.state.sidebarSearch(), QStringLiteral("WEB"));
    sidebar->searchField()->clear();
    EXPECT_TRUE(model->connectionIndex(db).isValid());

    // Dropped on another group's header, it moves there.
    auto data = SidebarDrops::mimeData({SidebarDrops::connectionPayload(id)});
    // Row -1 means the drop is on the parent item itself and not between two of its children.
    EXPECT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, -1, 0, model->groupIndex(QStringLiteral("Servers"))));
    EXPECT_EQ(f.connections.connection(id)->group, QStringLiteral("Servers"));
    // The index is asked for again because a plain QModelIndex does not stay usable across a
    // change of the model. Both the stored group and the tree have to agree.
    EXPECT_EQ(model->connectionIndex(id).parent(), model->groupIndex(QStringLiteral("Servers")));
}

// The previous run ended uncleanly: the start task offers the crash report once.
TEST(MainWindow, TheStartTaskOffersTheCrashReportOnce)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("web"))});
    f.state.setPendingCrashPrompt(true);
    f.window.runStartTask();
    // The flag is cleared when the offer is made; that is what keeps a later run of the start task
    // from offering again.
    EXPECT_FALSE(f.state.pendingCrashPrompt());
    EXPECT_EQ(f.state.feedbackSheet(), FeedbackKind::crash);
    ASSERT_TRUE(f.window.productSheets()->feedbackSheet());
    EXPECT_EQ(f.window.productSheets()->feedbackSheet()->kind(), FeedbackKind::crash);
}

// Walks one window through a growing and shrinking set of sessions, so the order of the steps
// matters: each block starts from the sessions and layout the previous one left.
TEST(MainWindow, ToolbarShowsItsControlsByTheState)
{
    KeyringFixture keyring;
    MainWindowFixture f({savedRecord(QStringLiteral("desk"), ConnectionProtocol::rdp)});
    EXPECT_FALSE(f.toolbar().layoutControlsShown());
    EXPECT_FALSE(f.toolbar().broadcastShown());
    EXPECT_TRUE(f.toolbar().newLocalTerminal()->isVisible());
    EXPECT_TRUE(f.toolbar().historyShown());
    // Screens that come later are shown but cannot be opened.
    EXPECT_TRUE(f.toolbar().settingsButton()->isEnabled());
    f.toolbar().assistantButton()->trigger();
    EXPECT_TRUE(f.state.showAI());
    f.toolbar().assistantButton()->trigger();
    EXPECT_FALSE(f.state.showAI());

    f.openLocal();
    EXPECT_TRUE(f.toolbar().layoutControlsShown());
    // One session is enough for the layout controls, but the column stepper belongs to the grid
    // layout and appears only once that is chosen.
    EXPECT_FALSE(f.toolbar().columnStepperShown());
    f.toolbar().gridLayout()->trigger();
    EXPECT_TRUE(f.toolbar().columnStepperShown());
    // The column count stays within 1 to 4 whatever is entered: 9 becomes 4 and 0 becomes 1.
    f.toolbar().columnStepper()->setValue(9);
    EXPECT_EQ(f.state.gridColumns(), 4);
    f.toolbar().columnStepper()->setValue(0);
    EXPECT_EQ(f.state.gridColumns(), 1);

    // Broadcasting stays on when its switch goes away.
    f.openLocal();
    // Two sessions are open here. Closing the last leaves one, which hides the switch, but the
    // setting behind it is not reset.
    f.toolbar().broadcastSwitch()->trigger();
    f.state.closeSession(f.state.sessions().back(), true);
    EXPECT_FALSE(f.toolbar().broadcastShown());
    EXPECT_TRUE(f.state.broadcastInput());

    // A remote desktop selected takes the history button away, and only while it is selected.
    const auto local = f.state.selectedSession();
    f.state.open(f.connections.connections().front());
    EXPECT_FALSE(f.toolbar().historyShown());
    f.state.setSelectedSessionId(local->id());
    EXPECT_TRUE(f.toolbar().historyShown());

    // Hidden through the toolbar and shown again through the state, so both routes are seen to
    // reach the sidebar widget.
    f.toolbar().sidebarToggle()->trigger();
    EXPECT_FALSE(f.state.sidebarVisible());
    EXPECT_FALSE(f.window.sidebar()->isVisible());
    f.state.setSidebarVisible(true);
    EXPECT_TRUE(f.window.sidebar()->isVisible());
}

TEST(MainWindow, CloseTitlesTargetsAndPanelWidths)
{
    struct Title {
        QString title;
        bool hidden, hasSession;
        QString expected;
    };
    // Hiding masks a title but keeps an empty one empty. The word "session" stands in only when
    // there is no session, not when its title is empty, as the last two rows show.
    for (const Title& t : {Title{"web", false, true, "Close “web”?"}, {"web", true, true, "Close “***”?"},
             {"", true, true, "Close “”?"}, {"", false, false, "Close “session”?"}})
        EXPECT_EQ(MainWindow::closeConfirmationTitle(t.title, t.hidden, t.hasSession), t.expected);

    EXPECT_EQ(EditorTarget::newConnection().id(), QStringLiteral("new"));
    EXPECT_EQ(EditorTarget::newIn(QStringLiteral("A/B")).id(), QStringLiteral("new:A/B"));

    struct Width {
        double current, translation, expected;
    };
    // Dragging left widens the panel: 420 with -20 gives 440. The result is held between 320 and
    // 760, so 420 with -1000 gives 760, and a starting width outside the range is corrected even
    // without movement: 900 becomes 760 and 100 becomes 320.
    for (const Width& w : {Width{420, -1000, 760}, {420, 1000, 320}, {420, -20, 440}, {900, 0, 760}, {100, 0, 320}})
        EXPECT_EQ(PanelResizeHandle::draggedWidth(w.current, w.translation, 320, 760), w.expected);
}

TEST(MainWindow, ABackupRequestPresentsTheSheetAndClosingItEndsTheRequest)
{
    MainWindowFixture f;
    f.state.setBackupAction(AppState::BackupAction::importFile);
    // Lets pending events run once, since the sheet need not be there as soon as the state
    // changes.
    QApplication::processEvents();
    BackupSheet* sheet = f.window.backupSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->mode(), AppState::BackupAction::importFile);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Import connections"));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The request ends together with the key press; the sheet's own removal may come later and is
    // waited for.
    EXPECT_EQ(f.state.backupAction(), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return f.window.backupSheet() == nullptr; }));
}

} // namespace
} // namespace vorel::test
