// Pictures of the menus for the documentation, on the real X server (an open
// menu is a window of its own, which only a picture of the screen shows).
// Runs only when VOREL_SCREENSHOT_DIR names the folder to write them to.
#include "AppDesk.h"
#include "MainWindow/AppMenuBar.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/ShortcutsView.h"

#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(Screenshots, TheTerminalMenuAndTheShortcutsWindow)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    AppSettings::saveSnippets({{QUuid::createUuid(), QStringLiteral("Disk usage"), QStringLiteral("df -h")},
        {QUuid::createUuid(), QStringLiteral("Tail syslog"), QStringLiteral("tail -f /var/log/syslog")}});

    AppDeskOptions options;
    options.size = QSize(1100, 640);
    AppDesk desk(options);
    AppState& state = desk.state;
    MainWindow& window = desk.window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    state.openLocalTerminal();
    state.openLocalTerminal();
    QTest::qWait(800);

    AppMenuBar* bar = window.appMenuBar();
    QMenu* terminal = bar->menu(MenuCommand::Menu::terminal);
    bar->setActiveAction(terminal->menuAction());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(terminal));
    QTest::qWait(400);
    const QRect area = window.frameGeometry().united(terminal->geometry()).adjusted(0, 0, 8, 8);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, area.width(), std::min(area.height(), 640))
                    .save(QDir(folder).filePath(QStringLiteral("menu-bar-terminal.png"))));
    terminal->close();

    ShortcutsView shortcuts;
    shortcuts.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shortcuts));
    QTest::qWait(300);
    EXPECT_TRUE(shortcuts.grab().save(QDir(folder).filePath(QStringLiteral("shortcuts-window.png"))));
}

} // namespace
} // namespace vorel::test
