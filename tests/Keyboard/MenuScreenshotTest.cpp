// Pictures of the menus for the documentation, on the real X server (an open
// menu is a window of its own, which only a picture of the screen shows).
// Runs only when VOREL_SCREENSHOT_DIR names the folder to write them to.
#include "Assistant/HistoryStore.h"
#include "Core/AppEnvironment.h"
#include "Core/ConnectionStore.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/MainWindow.h"
#include "Settings/AppSettings.h"
#include "Settings/Views/ShortcutsView.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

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
    qputenv("SHELL", "/bin/sh");
    AppSettings::saveSnippets({{QUuid::createUuid(), QStringLiteral("Disk usage"), QStringLiteral("df -h")},
        {QUuid::createUuid(), QStringLiteral("Tail syslog"), QStringLiteral("tail -f /var/log/syslog")}});

    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state(&connections, &history, &themes);
    MainWindow window(AppEnvironment{&state, &connections, &history, &themes, &vault, nullptr});
    window.move(0, 0);
    window.resize(1100, 640);
    window.show();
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
    for (const auto& session : state.sessions()) state.closeSession(session, true);
}

} // namespace
} // namespace vorel::test
