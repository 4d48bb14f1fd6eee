// Real key events into a torn-off session's own window: the session commands'
// keys act on that window's session, never on the main window's selected tab,
// and the shell's own keys still reach its shell.
#include "AppDesk.h"
#include "KeyLog.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/VaultQuickPickPresenter.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "RealKeyPresses.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(RealKeys, ADetachedWindowsSessionCommandsActOnItsOwnSession)
{
    const KeyLog keys;
    KeyringFixture keyring;
    AppDeskOptions options;
    options.shell = KeyLog::shell;
    AppDesk desk(options);
    AppState& state = desk.state;
    MainWindow& window = desk.window;
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("db");
    ASSERT_TRUE(upsertAndWait(desk.vault, item, QString()).done);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    state.openLocalTerminal();
    state.openLocalTerminal();
    ASSERT_EQ(state.sessions().size(), 2u);
    const auto torn = state.sessions()[0];
    const auto tab = state.sessions()[1];
    auto screen = [](const TerminalSession& session) { return session.terminal().engine().screenText(); };
    for (const auto& session : {torn, tab})
        ASSERT_TRUE(waitUntil([&] { return screen(*session).contains("keylog ready"); }));

    state.detachSession(*torn);
    state.setSelectedSessionId(tab->id());
    QPointer<DetachedSessionWindow> detached = window.detachedWindows()->window(torn->id());
    ASSERT_TRUE(detached);
    detached->move(200, 100);
    detached->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(detached));
    ASSERT_TRUE(waitUntil([&] { return torn->hasTerminalFocus(); }));

    // Clear Screen (Ctrl+Shift+K) sends Ctrl-L to this window's shell only;
    // Ctrl+C is the shell's.
    pressKeys("ctrl+shift+k");
    ASSERT_TRUE(waitUntil([&] { return screen(*torn).contains("got:0c"); })) << screen(*torn).toStdString();
    pressKeys("ctrl+c");
    ASSERT_TRUE(waitUntil([&] { return screen(*torn).contains("got:03"); }));
    EXPECT_FALSE(screen(*tab).contains("got:"));

    // Previous and Next Command (Ctrl+Shift+Up, Down) move between this
    // session's prompt marks; the arrows never reach the shell.
    TerminalView* view = TerminalViewRegistry::view(torn->id());
    // The session records a prompt's mark once the output holding it is shown.
    for (int prompt = 0; prompt < 3; ++prompt) {
        view->feed("\x1b]133;A\x07$ run\r\n");
        view->processPendingOutput();
        QCoreApplication::processEvents();
        for (int line = 0; line < 60; ++line) view->feed("output\r\n");
        view->processPendingOutput();
    }
    ASSERT_GE(torn->promptMarks().marks.size(), 3u);
    view->processPendingOutput();
    const int bottom = view->engine().displayOffset();
    const int tabOffset = tab->terminal().engine().displayOffset();
    // Back to the last prompt, back once more, and forward to the last again.
    pressKeys("ctrl+shift+Up");
    ASSERT_TRUE(waitUntil([&] { return view->engine().displayOffset() < bottom; }));
    const int last = view->engine().displayOffset();
    pressKeys("ctrl+shift+Up");
    ASSERT_TRUE(waitUntil([&] { return view->engine().displayOffset() < last; }));
    pressKeys("ctrl+shift+Down");
    ASSERT_TRUE(waitUntil([&] { return view->engine().displayOffset() == last; }));
    EXPECT_EQ(tab->terminal().engine().displayOffset(), tabOffset);
    EXPECT_FALSE(keys.hex().contains(QLatin1String("1b5b313b36"))); // ESC [ 1 ; 6: a Ctrl+Shift arrow

    // Paste from Vault (Ctrl+Alt+V): the picker opens over this window, for
    // this session; Escape closes it.
    pressKeys("ctrl+alt+v");
    ASSERT_TRUE(waitUntil([&] { return state.vaultQuickPick().has_value(); }));
    EXPECT_EQ(state.vaultQuickPick()->detachedSessionId, torn->id());
    VaultQuickPickPresenter& picker = *window.vaultQuickPick();
    ASSERT_TRUE(waitUntil([&] { return picker.sheet() && picker.sheet()->isVisible(); }));
    EXPECT_EQ(picker.sheet()->parentWidget(), detached.data());
    // With no window manager, X hands a new window the keyboard only when it
    // is asked to, and not always before the next key arrives; Escape is
    // given to the picker's field directly.
    QWidget* field = picker.sheet()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state.vaultQuickPick() && !picker.sheet(); }));

    // Close Tab (Ctrl+Shift+W) asks about this window's session, over it.
    // Xvfb has no window manager to give the keyboard back to the sheet's
    // window when the sheet goes: the test does it.
    detached->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(detached));
    ASSERT_TRUE(waitUntil([&] { return torn->hasTerminalFocus(); }));
    pressKeys("ctrl+shift+w");
    ASSERT_TRUE(waitUntil([&] { return window.closeConfirmation() != nullptr; }));
    EXPECT_EQ(state.closeConfirmSession(), torn);
    EXPECT_EQ(window.closeConfirmation()->parentWidget(), detached.data());
    window.closeConfirmation()->reject();
    ASSERT_TRUE(waitUntil([&] { return !state.closeConfirmSession(); }));

    // Through all of it the main window's tab saw no key.
    EXPECT_FALSE(screen(*tab).contains("got:"));
    EXPECT_EQ(state.sessions().size(), 2u);
}

} // namespace
} // namespace vorel::test
