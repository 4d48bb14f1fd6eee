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
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 15000) return false;
        QTest::qWait(20);
    }
    return true;
}

// Presses keys the way a keyboard would, with xdotool's names ("ctrl+shift+t").
void press(const std::string& keys)
{
    CommandOptions options;
    options.environment = {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}};
    runChecked({"xdotool", "key", "--clearmodifiers", keys}, options);
    QTest::qWait(50);
}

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
        press("ctrl+shift+t");
        ASSERT_TRUE(waitFor([&] { return state.sessions().size() == count; })) << count;
        const auto session = state.sessions().back();
        ASSERT_TRUE(waitFor([&] {
            return session->terminal().engine().screenText().contains("keylog ready") && session->hasTerminalFocus();
        }));
    }
    const auto sessions = state.sessions();

    // Tabs by number and the next tab.
    press("alt+2");
    ASSERT_TRUE(waitFor([&] { return state.selectedSessionId() == sessions[1]->id(); }));
    press("ctrl+Tab");
    ASSERT_TRUE(waitFor([&] { return state.selectedSessionId() == sessions[2]->id(); }));
    press("alt+9"); // nothing past the last tab
    ASSERT_TRUE(waitFor([&] { return sessions[2]->hasTerminalFocus(); }));
    EXPECT_EQ(state.selectedSessionId(), sessions[2]->id());

    // Text size: bigger, smaller and actual size, as the US layout reports them.
    themes.setFontSize(13);
    press("ctrl+shift+plus");
    ASSERT_TRUE(waitFor([&] { return themes.fontSize() == 14; }));
    press("ctrl+shift+plus");
    ASSERT_TRUE(waitFor([&] { return themes.fontSize() == 15; }));
    press("ctrl+shift+minus");
    ASSERT_TRUE(waitFor([&] { return themes.fontSize() == 14; }));
    press("ctrl+shift+0");
    ASSERT_TRUE(waitFor([&] { return themes.fontSize() == 13; }));

    // Keys the shell owns: nothing of the window takes them.
    press("ctrl+c");
    press("ctrl+d");
    ASSERT_TRUE(waitFor([&] { return received().endsWith("0304"); })) << received().toStdString();
    // Alt as Meta, switched on by its key: Alt+B arrives as Escape b.
    press("ctrl+shift+alt+o");
    ASSERT_TRUE(waitFor([] { return AppSettings::optionAsMeta(); }));
    press("alt+b");
    ASSERT_TRUE(waitFor([&] { return received().endsWith("1b62"); })) << received().toStdString();
    // Alt+digit stays a tab key while Alt is Meta.
    press("alt+1");
    ASSERT_TRUE(waitFor([&] { return state.selectedSessionId() == sessions[0]->id(); }));
    EXPECT_FALSE(received().endsWith("1b31"));

    // Paste and copy through the window's Edit keys.
    ASSERT_TRUE(waitFor([&] { return sessions[0]->hasTerminalFocus(); }));
    QApplication::clipboard()->setText(QStringLiteral("pasted-words"));
    press("ctrl+shift+v");
    ASSERT_TRUE(waitFor([&] { return received().contains(QByteArray("pasted-words").toHex()); }))
        << received().toStdString();
    press("ctrl+shift+a");
    press("ctrl+shift+c");
    ASSERT_TRUE(waitFor([] { return QApplication::clipboard()->text().contains("keylog ready"); }))
        << QApplication::clipboard()->text().toStdString();

    // The sidebar goes and comes back with its key.
    ASSERT_TRUE(state.sidebarVisible());
    press("ctrl+alt+s");
    ASSERT_TRUE(waitFor([&] { return !state.sidebarVisible(); }));
    press("ctrl+alt+s");
    ASSERT_TRUE(waitFor([&] { return state.sidebarVisible(); }));

    for (const auto& session : state.sessions()) state.closeSession(session, true);
}

} // namespace
} // namespace vorel::test
