// Real key events, through the X server and its keyboard layout, into the
// real main window while a terminal has the keys: the window's shortcuts
// fire, and every other key still reaches the shell.
#include "Assistant/HistoryStore.h"
#include "Core/AppEnvironment.h"
#include "Core/ConnectionStore.h"
#include "MainWindow/MainWindow.h"
#include "Settings/AppSettings.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "Vault/VaultStore.h"
#include "support/RunCommand.h"
#include "RealKeyPresses.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(RealKeys, WindowShortcutsFireAndEveryOtherKeyReachesTheShell)
{
    const QString keylog = QString::fromStdString(makeTempDir("keys")) + QStringLiteral("/keylog");
    qputenv("VOREL_KEYLOG", keylog.toLocal8Bit());
    qputenv("SHELL", VOREL_KEYLOG_SHELL);
    auto received = [&] {
        QFile file(keylog);
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(file.readAll()).remove(u'\n');
    };

    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state(&connections, &history, &themes);
    MainWindow window(AppEnvironment{&state, &connections, &history, &themes, &vault, nullptr});
    window.move(0, 0);
    window.resize(1280, 800);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CommandOptions display;
    display.environment = {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}};
    runChecked({"xdotool", "mousemove", "640", "400"}, display);

    // New local terminal, three times; each new tab takes the keys.
    for (size_t count = 1; count <= 3; ++count) {
        pressKeys("ctrl+shift+t");
        ASSERT_TRUE(waitUntil([&] { return state.sessions().size() == count; })) << count;
        const auto session = state.sessions().back();
        ASSERT_TRUE(waitUntil([&] {
            return session->terminal().engine().screenText().contains("keylog ready") && session->hasTerminalFocus();
        }));
    }
    const auto sessions = state.sessions();

    // Tabs by number and the next tab.
    pressKeys("alt+2");
    ASSERT_TRUE(waitUntil([&] { return state.selectedSessionId() == sessions[1]->id(); }));
    pressKeys("ctrl+Tab");
    ASSERT_TRUE(waitUntil([&] { return state.selectedSessionId() == sessions[2]->id(); }));
    pressKeys("alt+9"); // nothing past the last tab
    ASSERT_TRUE(waitUntil([&] { return sessions[2]->hasTerminalFocus(); }));
    EXPECT_EQ(state.selectedSessionId(), sessions[2]->id());

    // Text size: bigger, smaller and actual size, as the US layout reports them.
    themes.setFontSize(13);
    pressKeys("ctrl+shift+plus");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 14; }));
    pressKeys("ctrl+shift+plus");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 15; }));
    pressKeys("ctrl+shift+minus");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 14; }));
    pressKeys("ctrl+shift+0");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 13; }));

    // Keys the shell owns: nothing of the window takes them.
    pressKeys("ctrl+c");
    pressKeys("ctrl+d");
    ASSERT_TRUE(waitUntil([&] { return received().endsWith("0304"); })) << received().toStdString();
    // Alt as Meta, switched on by its key: Alt+B arrives as Escape b.
    pressKeys("ctrl+shift+alt+o");
    ASSERT_TRUE(waitUntil([] { return AppSettings::optionAsMeta(); }));
    pressKeys("alt+b");
    ASSERT_TRUE(waitUntil([&] { return received().endsWith("1b62"); })) << received().toStdString();
    // Alt+digit stays a tab key while Alt is Meta.
    pressKeys("alt+1");
    ASSERT_TRUE(waitUntil([&] { return state.selectedSessionId() == sessions[0]->id(); }));
    EXPECT_FALSE(received().endsWith("1b31"));

    // Paste and copy through the window's Edit keys.
    ASSERT_TRUE(waitUntil([&] { return sessions[0]->hasTerminalFocus(); }));
    QApplication::clipboard()->setText(QStringLiteral("pasted-words"));
    pressKeys("ctrl+shift+v");
    ASSERT_TRUE(waitUntil([&] { return received().contains(QByteArray("pasted-words").toHex()); }))
        << received().toStdString();
    pressKeys("ctrl+shift+a");
    pressKeys("ctrl+shift+c");
    ASSERT_TRUE(waitUntil([] { return QApplication::clipboard()->text().contains("keylog ready"); }))
        << QApplication::clipboard()->text().toStdString();

    // The sidebar goes and comes back with its key.
    ASSERT_TRUE(state.sidebarVisible());
    pressKeys("ctrl+alt+s");
    ASSERT_TRUE(waitUntil([&] { return !state.sidebarVisible(); }));
    pressKeys("ctrl+alt+s");
    ASSERT_TRUE(waitUntil([&] { return state.sidebarVisible(); }));

    for (const auto& session : state.sessions()) state.closeSession(session, true);
}

} // namespace
} // namespace vorel::test
