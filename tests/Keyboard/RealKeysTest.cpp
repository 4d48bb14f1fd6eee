// Real key events, through the X server and its keyboard layout, into the
// real main window while a terminal has the keys: the window's shortcuts
// fire, and every other key still reaches the shell.
#include "AppDesk.h"
#include "KeyLog.h"
#include "RealKeyPresses.h"
#include "Settings/AppSettings.h"
#include "support/RunCommand.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(RealKeys, WindowShortcutsFireAndEveryOtherKeyReachesTheShell)
{
    const KeyLog keys;
    AppDeskOptions options;
    options.size = QSize(1280, 800);
    options.shell = KeyLog::shell;
    AppDesk desk(options);
    AppState& state = desk.state;
    ThemeStore& themes = desk.themes;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desk.window));
    runChecked({"xdotool", "mousemove", "640", "400"}, onDisplay());

    // With one tab and an empty vault the tab keys and Paste from Vault have
    // nothing to do, and still never reach the shell: the next key is the
    // first thing it receives.
    pressKeys("ctrl+shift+t");
    ASSERT_TRUE(waitUntil([&] { return state.sessions().size() == 1 && state.sessions()[0]->hasTerminalFocus(); }));
    ASSERT_TRUE(waitUntil([&] { return state.sessions()[0]->terminal().engine().screenText().contains("keylog ready"); }));
    for (const char* key : {"ctrl+Tab", "ctrl+shift+Tab", "ctrl+alt+v"}) pressKeys(key);
    pressKeys("x");
    ASSERT_TRUE(waitUntil([&] { return keys.hex() == QStringLiteral("78"); })) << keys.hex().toStdString();

    // New local terminal, twice more; each new tab takes the keys.
    for (size_t count = 2; count <= 3; ++count) {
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

    // Text size where Linux terminals have it: Ctrl+plus (Shift+= on a US
    // keyboard), Ctrl+=, Ctrl+minus and Ctrl+0.
    themes.setFontSize(13);
    pressKeys("ctrl+plus");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 14; }));
    pressKeys("ctrl+equal");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 15; }));
    pressKeys("ctrl+minus");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 14; }));
    pressKeys("ctrl+0");
    ASSERT_TRUE(waitUntil([&] { return themes.fontSize() == 13; }));
    // Ctrl+_ (Ctrl+Shift+minus) is 0x1F, the shell's undo; the text keeps its size.
    pressKeys("ctrl+shift+minus");
    ASSERT_TRUE(waitUntil([&] { return keys.hex().endsWith("1f"); })) << keys.hex().toStdString();
    EXPECT_EQ(themes.fontSize(), 13);

    // Settings (Ctrl+Shift+comma) opens although Shift makes the key "<";
    // nothing reaches the shell.
    const QString before = keys.hex();
    pressKeys("ctrl+shift+comma");
    ASSERT_TRUE(waitUntil([&] { return state.showSettings(); }));
    state.setShowSettings(false);
    EXPECT_EQ(keys.hex(), before);
    sessions[2]->focusTerminal();
    ASSERT_TRUE(waitUntil([&] { return sessions[2]->hasTerminalFocus(); }));

    // Keys the shell owns: nothing of the window takes them.
    pressKeys("ctrl+c");
    pressKeys("ctrl+d");
    ASSERT_TRUE(waitUntil([&] { return keys.hex().endsWith("0304"); })) << keys.hex().toStdString();
    // Alt is Meta unless the user said otherwise: Alt+B arrives as Escape b.
    // Switched off by its key, Alt+B sends the plain b; and on again.
    ASSERT_TRUE(AppSettings::optionAsMeta());
    pressKeys("alt+b");
    ASSERT_TRUE(waitUntil([&] { return keys.hex().endsWith("1b62"); })) << keys.hex().toStdString();
    pressKeys("ctrl+shift+alt+o");
    ASSERT_TRUE(waitUntil([] { return !AppSettings::optionAsMeta(); }));
    pressKeys("alt+b");
    ASSERT_TRUE(waitUntil([&] { return keys.hex().endsWith("1b6262"); })) << keys.hex().toStdString();
    pressKeys("ctrl+shift+alt+o");
    ASSERT_TRUE(waitUntil([] { return AppSettings::optionAsMeta(); }));
    pressKeys("alt+b");
    ASSERT_TRUE(waitUntil([&] { return keys.hex().endsWith("621b62"); })) << keys.hex().toStdString();
    // Alt+digit stays a tab key while Alt is Meta.
    pressKeys("alt+1");
    ASSERT_TRUE(waitUntil([&] { return state.selectedSessionId() == sessions[0]->id(); }));
    EXPECT_FALSE(keys.hex().endsWith("1b31"));

    // Paste and copy through the window's Edit keys.
    ASSERT_TRUE(waitUntil([&] { return sessions[0]->hasTerminalFocus(); }));
    QApplication::clipboard()->setText(QStringLiteral("pasted-words"));
    pressKeys("ctrl+shift+v");
    ASSERT_TRUE(waitUntil([&] { return keys.hex().contains(QByteArray("pasted-words").toHex()); }))
        << keys.hex().toStdString();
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
}

} // namespace
} // namespace vorel::test
