/*
 * Stages the main window in four scenes and saves each as PNG files. Every test builds its own
 * state and window, so each can run alone. The first three open local shell sessions through
 * MainWindowFixture and poll the terminals' text before the pictures or keystrokes that depend on
 * it, while the lock test wires the stores, lock and authenticator to a MainWindow by hand.
 * Pictures come from QWidget::grab, which renders one widget with its children, so dialogs, menus
 * and detached windows are grabbed separately. A failed save is only an EXPECT, so the remaining
 * pictures are still attempted.
 */
#include "MainWindowFixture.h"

#include "Core/AppLock.h"
#include "Core/SystemAuthenticator.h"
#include "Core/UserDefaults.h"
#include "MainWindow/AboutView.h"
#include "MainWindow/AppLockOverlay.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/HintCard.h"
#include "MainWindow/QuickSwitcherView.h"
#include "SessionArea/AutocompleteBar.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "MainWindow/Hint.h"
#include "Editor/ConnectionEditorDialog.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "SessionArea/TerminalContextMenu.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/TerminalEngine.h"
#include "Terminal/Views/TerminalView.h"
#include "Sidebar/SidebarView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// Pictures of the main window for the documentation. Runs only when
// VOREL_SCREENSHOT_DIR names the folder to write them to (under Xvfb).
TEST(Screenshots, MainWindowWithTwoSessionsSidebarAndEditor)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);

    SSHConnection web = savedRecord(QStringLiteral("web-01"));
    web.group = QStringLiteral("Production");
    web.colorLabel = TabColor::blue;
    SSHConnection db = savedRecord(QStringLiteral("db-primary"));
    db.group = QStringLiteral("Production");
    SSHConnection staging = savedRecord(QStringLiteral("staging"));
    staging.group = QStringLiteral("Staging");
    SSHConnection console = savedRecord(QStringLiteral("switch console"), ConnectionProtocol::serial);
    console.group = QStringLiteral("Lab");
    MainWindowFixture f({web, db, staging, console});

    const auto first = f.openLocal();
    const auto second = f.openLocal();
    first->runCommand(QStringLiteral("echo 'first session'; uname -s"));
    second->runCommand(QStringLiteral("echo 'second session'; ls /usr"));
    // Decides which terminal the tabs picture shows; the other session's terminal becomes visible
    // only in the grid picture.
    f.state.setSelectedSessionId(second->id());
    // The pictures show the commands' output: wait for it rather than guess
    // how long a busy machine takes.
    auto shows = [](TerminalSession& session, const QString& text) {
        TerminalView* view = TerminalViewRegistry::view(session.id());
        // A session without a registered view counts as not ready, so the poll simply tries again.
        if (!view) return false;
        // Output still queued in the view is not yet in the engine, so it is handed over before
        // the text is read.
        view->processPendingOutput();
        const TerminalEngine& engine = view->engine();
        // Both ends are zero-based positions, hence the minus one: 80 columns and 24 lines would
        // end at {79, 23}.
        return engine.textBetween({0, 0}, {engine.columns() - 1, engine.lineCount() - 1}).contains(text);
    };
    // "Linux" comes from uname and "share" from the listing of /usr; neither word is in a typed
    // command. A timeout marks the test as failed but still lets the pictures be taken.
    EXPECT_TRUE(waitFor([&] {
        // What the commands print, not the typed lines themselves.
        return shows(*first, QStringLiteral("Linux")) && shows(*second, QStringLiteral("share"));
    }));

    auto save = [&](QWidget* widget, const char* name) {
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    };
    save(&f.window, "main-window-tabs.png");

    f.state.setLayoutMode(LayoutMode::grid);
    // The cells get their final places only when the event loop runs, so an immediate grab could
    // catch a half-finished layout.
    QTest::qWait(500);
    save(&f.window, "main-window-grid.png");
    f.state.setLayoutMode(LayoutMode::tabs);

    f.window.sidebar()->newConnectionButton()->click();
    // The dialog is there as soon as the click returns, which means it does not block in a loop of
    // its own and the test can go on to grab it.
    ASSERT_TRUE(f.window.editorDialog());
    QTest::qWait(500);
    save(f.window.editorDialog(), "connection-editor.png");
    f.window.editorDialog()->reject();
}

// A torn-off session in its own window, and the terminal's context menu.
TEST(Screenshots, DetachedWindowAndContextMenu)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);

    // The tear-off tip has been seen: the pictures show the window itself.
    UserDefaults::setValue(Hints::defaultsKey(Hint::tabTearOff), true);
    MainWindowFixture f({savedRecord(QStringLiteral("web-01")), savedRecord(QStringLiteral("db-primary"))});
    const auto first = f.openLocal();
    const auto second = f.openLocal();
    first->runCommand(QStringLiteral("echo 'torn off into its own window'; uname -sr"));
    second->runCommand(QStringLiteral("echo 'still a tab'; df -h / | tail -n 1"));
    auto shows = [](TerminalSession& session, const QString& text) {
        TerminalView* view = TerminalViewRegistry::view(session.id());
        view->processPendingOutput();
        const TerminalEngine& engine = view->engine();
        return engine.textBetween({0, 0}, {engine.columns() - 1, engine.lineCount() - 1}).contains(text);
    };
    // tail drops df's header, and the percent sign is in neither typed command, so finding one
    // points to df's usage column.
    EXPECT_TRUE(waitFor([&] { return shows(*first, QStringLiteral("Linux")) && shows(*second, QStringLiteral("%")); }));

    f.state.detachSession(*first);
    // Detaching creates the window before it returns, so the lookup by session id needs no wait.
    DetachedSessionWindow* window = f.window.detachedWindows()->window(first->id());
    ASSERT_NE(window, nullptr);
    window->resize(820, 480);
    QTest::qWait(500);
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(QStringLiteral("detached-session-window.png"))));

    // The menu drawn where a secondary click in the tab's terminal opens it.
    TerminalView* view = TerminalViewRegistry::view(second->id());
    auto menu = TerminalContextMenu::build(f.state, second, &f.window);
    // mapTo requires the window to be an ancestor of the view. That holds for the second session,
    // still a tab, but no longer for the first. The result serves twice: made global it places the
    // popup, and as it stands it is the paint position in the picture.
    const QPoint at = view->mapTo(&f.window, QPoint(220, 90));
    // popup returns at once, whereas exec would block here until the menu closed.
    menu->popup(f.window.mapToGlobal(at));
    QTest::qWait(300);
    QPixmap shot = f.window.grab();
    {
        // The menu is a top-level window and missing from the main window's grab, so its own
        // picture is painted in. The inner scope ends the painter before the pixmap is saved.
        QPainter painter(&shot);
        painter.drawPixmap(at, menu->grab());
    }
    menu->close();
    EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("terminal-context-menu.png"))));
}

// The navigation aids and the workspace's own screens: the quick switcher,
// About, the tear-off tip and the autocomplete bar.
TEST(Screenshots, SwitcherAboutHintAndAutocompleteBar)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    auto save = [&](QWidget* widget, const char* name) {
        // Every picture in this test follows a change on screen, so the pause for layout and
        // painting is built into the helper.
        QTest::qWait(300);
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    };

    KeyringFixture keyring;
    // The detached window test sets this key to true; removing it before the tabs open makes the
    // card appear whichever test ran first.
    UserDefaults::remove(Hints::defaultsKey(Hint::tabTearOff));
    MainWindowFixture f({savedRecord(QStringLiteral("web-01")), savedRecord(QStringLiteral("web-02")),
        savedRecord(QStringLiteral("db-primary"))});
    const auto first = f.openLocal();
    const auto second = f.openLocal();
    ASSERT_NE(f.area().tearOffHintCard(), nullptr);
    save(&f.window, "tear-off-hint.png");
    // Dismissed here so that the card does not cover part of the later pictures of the same
    // window.
    f.area().tearOffHintCard()->gotItButton()->click();

    f.state.setShowQuickSwitcher(true);
    ASSERT_NE(f.window.quickSwitcher(), nullptr);
    // Two of the three saved names, web-01 and web-02, contain this text; db-primary does not.
    QTest::keyClicks(f.window.quickSwitcher()->searchField(), QStringLiteral("web"));
    save(&f.window, "quick-switcher.png");
    f.state.setShowQuickSwitcher(false);

    f.state.setShowAbout(true);
    ASSERT_TRUE(waitFor([&] { return f.window.aboutSheet() && f.window.aboutSheet()->isVisible(); }));
    save(f.window.aboutSheet(), "about-window.png");
    f.window.aboutSheet()->reject();

    // The bar under the terminal while a command is being typed.
    TerminalView* view = TerminalViewRegistry::view(second->id());
    // Any visible text, normally the prompt, shows that the shell has started and can take the
    // keys typed next.
    ASSERT_TRUE(waitFor([&] {
        view->processPendingOutput();
        return !view->engine().screenText().trimmed().isEmpty();
    }));
    view->setFocus();
    // No Return follows, so the command stays unfinished, which is the state the bar is shown for.
    QTest::keyClicks(view, QStringLiteral("gi"));
    ASSERT_TRUE(waitFor([&] { return f.area().autocompleteBar()->isVisible(); }));
    save(&f.window, "autocomplete-bar.png");
    (void)first;
}

// The lock screen, as the application opens with "vorel.appLock" on.
TEST(Screenshots, LockScreen)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    PamTestService pam;
    SystemAuthenticator authenticator{QString::fromStdString(pam.folder())};
    AppLock lock{true, nullptr};
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state{&connections, &history, &themes};
    // The environment holds the addresses of the objects above. Locals are destroyed in reverse
    // order, so the window, declared last, goes first while everything it points to still exists.
    MainWindow window{AppEnvironment{&state, &connections, &history, &themes, &vault, nullptr, nullptr,
                                     &authenticator, &lock}};
    window.resize(1100, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The lock was built with true and nothing has unlocked it, so the overlay must already exist
    // once the window is exposed.
    ASSERT_NE(window.lockOverlay(), nullptr);
    QTest::qWait(300);
    EXPECT_TRUE(window.grab().save(QDir(folder).filePath(QStringLiteral("app-lock.png"))));
}

} // namespace
} // namespace vorel::test
