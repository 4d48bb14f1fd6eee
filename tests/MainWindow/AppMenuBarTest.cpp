/*
 * Checks the main window's menu bar on a real window with real stores: what each menu holds, how
 * items are enabled, ticked and titled as the state changes, and what triggering them does. The
 * tests look actions up by name, then compare the central state, the stored settings, the font
 * size or the text of a live shell. The snippets submenu is built when the Terminal menu is about
 * to show, so saving snippets has to be followed by that signal before the submenu is read. Shells
 * answer in their own time, so their results are waited for, while changes to the state are
 * checked at once.
 */
#include "MainWindow/AppMenuBar.h"
#include "MainWindowFixture.h"
#include "Settings/AppSettings.h"
#include "Core/UserDefaults.h"
#include "Editor/ConnectionEditorDialog.h"

#include <QPushButton>
#include "support/KeyringFixture.h"
#include "support/WaitUntil.h"

#include <QMenu>

namespace vorel::test {
namespace {

using Menu = MenuCommand::Menu;

// A menu as lines: "title<TAB>keys", "—" for a separator.
QStringList lines(QMenu* menu)
{
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("—");
            continue;
        }
        QString line = action->text();
        // shortcut() gives the first key of an action, so a second one such as Ctrl+= never shows
        // in these lines and needs a check of its own. PortableText keeps the key names the same
        // in every language.
        if (!action->shortcut().isEmpty()) line += u'\t' + action->shortcut().toString(QKeySequence::PortableText);
        out << line;
    }
    return out;
}

// Reads the session's own engine, so a session that is not selected can be read as well.
QString screenText(TerminalSession& session)
{
    return session.terminal().engine().screenText();
}

TEST(AppMenuBar, EveryMenuHoldsItsItemsKeysAndSeparatorsInOrder)
{
    // Declared before the window fixture, so it is in place before the stores are built and goes
    // away after them.
    KeyringFixture keyring;
    MainWindowFixture f;
    AppMenuBar& bar = *f.window.appMenuBar();
    QStringList titles;
    for (QAction* action : bar.actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Terminal", "&Help"}));

    EXPECT_EQ(lines(bar.menu(Menu::file)),
        (QStringList{"New Connection…\tCtrl+Shift+N", "New Local Terminal\tCtrl+Shift+T", "—", "Export Connections…",
            "Import Connections…", "—", "Close Tab\tCtrl+Shift+W", "—", "Quit Vorel\tCtrl+Shift+Q"}));
    EXPECT_EQ(lines(bar.menu(Menu::edit)),
        (QStringList{"Cut\tCtrl+Shift+X", "Copy\tCtrl+Shift+C", "Paste\tCtrl+Shift+V", "Select All\tCtrl+Shift+A", "—",
            "Settings…\tCtrl+Shift+,"}));
    // A toggle's title names what it would do next, so this list also fixes the starting state:
    // sidebar shown, assistant and history closed, addresses visible.
    EXPECT_EQ(lines(bar.menu(Menu::view)),
        (QStringList{"Hide Sidebar\tCtrl+Alt+S", "—", "Show AI Assistant\tCtrl+Alt+A",
            "Show History Panel\tCtrl+Shift+Y", "—", "Hide IP Addresses\tCtrl+Shift+H", "—",
            "Quick Switcher…\tCtrl+Shift+P"}));
    // No snippets submenu appears here, as none are saved. Actions for single tabs, such as tab2
    // and tab9 used further down, have no line in the menu either.
    EXPECT_EQ(lines(bar.menu(Menu::terminal)),
        (QStringList{"Make Text Bigger\tCtrl++", "Actual Size\tCtrl+0", "Make Text Smaller\tCtrl+-",
            "—", "Clear Screen\tCtrl+Shift+K", "—", "Previous Command\tCtrl+Shift+Up", "Next Command\tCtrl+Shift+Down",
            "Broadcast Input to All Tabs\tCtrl+Shift+B", "—", "Password Vault…", "Paste from Vault…\tCtrl+Alt+V", "—",
            "Next Tab\tCtrl+Tab", "Previous Tab\tCtrl+Shift+Tab"}));
    EXPECT_EQ(lines(bar.menu(Menu::help)),
        (QStringList{"Keyboard Shortcuts", "Vorel Help", "What's New and Tips", "Send Feedback…", "—", "About Vorel"}));

    // Ctrl+= is Make Text Bigger too, as in other Linux terminals.
    EXPECT_TRUE(bar.action("makeTextBigger")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
}

TEST(AppMenuBar, EnabledChecksAndTitlesFollowTheStateTheSettingsAndTheVault)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    AppMenuBar& bar = *f.window.appMenuBar();
    // The name has to be one the bar knows, since the action is used without a check.
    auto enabled = [&](const char* name) { return bar.action(QString::fromLatin1(name))->isEnabled(); };

    // No session: the session commands and the tab steps are off.
    for (const char* name : {"closeTab", "clearScreen", "previousCommand", "nextCommand", "nextTab", "previousTab"})
        EXPECT_FALSE(enabled(name)) << name;
    // Features of later screens stay off; an empty vault has nothing to paste.
    for (const char* name : {"pasteFromVault"})
        EXPECT_FALSE(enabled(name)) << name;
    // These need no session and no saved data, so they are on even in an empty window.
    for (const char* name : {"newConnection", "exportConnections", "toggleAssistant", "toggleHistory", "about", "quit",
                             "settings", "feedback", "whatsNew", "passwordVault"})
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_EQ(bar.snippetsMenu(), nullptr); // no snippets: no submenu at all

    f.openLocal();
    EXPECT_TRUE(enabled("closeTab"));
    EXPECT_TRUE(enabled("clearScreen"));
    EXPECT_FALSE(enabled("nextTab")); // one session
    // Stepping between tabs needs a second session, while closing and clearing above needed just
    // one.
    f.openLocal();
    EXPECT_TRUE(enabled("nextTab"));
    EXPECT_TRUE(enabled("previousTab"));

    // Titles follow panels opened by any means.
    f.state.setShowAI(true);
    f.state.setSidebarVisible(false);
    EXPECT_EQ(bar.action("toggleAssistant")->text(), "Hide AI Assistant");
    EXPECT_EQ(bar.action("toggleSidebar")->text(), "Show Sidebar");
    // The toolbar button is another way to the same panel, so the menu title has to follow the
    // state and not the menu's own trigger.
    f.toolbar().historyButton()->trigger();
    EXPECT_EQ(bar.action("toggleHistory")->text(), "Hide History Panel");

    // Snippets come from the settings each time the Terminal menu opens,
    // and need a session that is not a remote desktop.
    AppSettings::saveSnippets({{QUuid::createUuid(), QStringLiteral("Disk & space"), QStringLiteral("df -h")}});
    // The menu is never opened on screen here; sending its signal by hand does the work that
    // opening it would.
    Q_EMIT bar.menu(Menu::terminal)->aboutToShow();
    ASSERT_NE(bar.snippetsMenu(), nullptr);
    // Qt takes a single & in an action's text as the mark of an access key, so "Disk & space" has
    // to become "Disk && space" to show one &.
    EXPECT_EQ(bar.snippetsMenu()->actions().value(0)->text(), "Disk && space");
    EXPECT_TRUE(bar.snippetsMenu()->isEnabled());
    // Both sessions stay open and just the selection goes, so the submenu must depend on the
    // selected session. It follows at once, without the menu opening again.
    f.state.setSelectedSessionId(std::nullopt);
    EXPECT_FALSE(bar.snippetsMenu()->isEnabled());

    // The permanent setting wins over the toggle: checked and off.
    EXPECT_FALSE(bar.action("hideAddresses")->isChecked());
    UserDefaults::setValue(QStringLiteral("vorel.hideHosts"), true);
    // The setting was written straight to the defaults, so the bar is told to read it again.
    bar.refresh();
    EXPECT_TRUE(bar.action("hideAddresses")->isChecked());
    EXPECT_FALSE(enabled("hideAddresses"));
    // Removed so that later tests start with addresses shown. The checks since it was set are all
    // EXPECT, so this line is reached even when one of them fails.
    UserDefaults::remove(QStringLiteral("vorel.hideHosts"));
}

TEST(AppMenuBar, ItemsDriveTheStateAndTheSelectedSession)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    // Readline clears the screen on the form feed Clear Screen sends.
    qputenv("SHELL", "/bin/bash");
    AppMenuBar& bar = *f.window.appMenuBar();
    auto trigger = [&](const char* name) { bar.action(QString::fromLatin1(name))->trigger(); };

    const int tick = f.state.newConnectionTick();
    trigger("newConnection");
    EXPECT_EQ(f.state.newConnectionTick(), tick + 1);
    // An editor left open would stay over the window for the rest of the test.
    if (f.window.editorDialog()) f.window.editorDialog()->reject();

    trigger("newLocalTerminal");
    trigger("newLocalTerminal");
    // The next lines index both sessions, so the test stops here if one is missing.
    ASSERT_EQ(f.state.sessions().size(), 2u);
    const auto first = f.state.sessions()[0];
    const auto second = f.state.sessions()[1];
    EXPECT_EQ(f.state.selectedSessionId(), second->id());

    // Tab steps and tabs by number, nothing past the last tab.
    trigger("nextTab");
    // The second tab was selected and is the last, so the step forward wraps round to the first.
    EXPECT_EQ(f.state.selectedSessionId(), first->id());
    trigger("tab2");
    EXPECT_EQ(f.state.selectedSessionId(), second->id());
    trigger("tab9");
    EXPECT_EQ(f.state.selectedSessionId(), second->id());

    // Text size: one point a step, 13 for actual size.
    f.themes.setFontSize(13);
    trigger("makeTextBigger");
    EXPECT_EQ(f.themes.fontSize(), 14);
    trigger("makeTextSmaller");
    trigger("makeTextSmaller");
    EXPECT_EQ(f.themes.fontSize(), 12);
    trigger("actualSize");
    EXPECT_EQ(f.themes.fontSize(), 13);

    trigger("toggleSidebar");
    EXPECT_FALSE(f.state.sidebarVisible());
    trigger("toggleAssistant");
    EXPECT_TRUE(f.state.showAI());
    trigger("toggleHistory");
    EXPECT_TRUE(f.state.showHistory());
    trigger("broadcastInput");
    EXPECT_TRUE(f.state.broadcastInput());
    EXPECT_TRUE(bar.action("broadcastInput")->isChecked());
    // Switched off again, so the snippet further down is not sent with broadcasting on when the
    // first session is checked for its absence.
    trigger("broadcastInput");
    trigger("hideAddresses");
    EXPECT_TRUE(f.state.hideHosts());
    // The flag is read apart from the state, as both have to change together.
    EXPECT_TRUE(hideHostsFlag());
    trigger("hideAddresses");
    EXPECT_FALSE(hideHostsFlag());

    trigger("exportConnections");
    EXPECT_EQ(f.state.backupAction(), AppState::BackupAction::exportFile);
    // Clears the export request, so it does not stay pending for the steps that follow.
    f.state.setBackupAction(std::nullopt);

    trigger("about");
    EXPECT_TRUE(f.state.showAbout());
    ASSERT_TRUE(waitFor([&] { return f.window.aboutSheet() && f.window.aboutSheet()->isVisible(); }));
    // Closing the sheet by its own button has to reach the state too, or the state would still say
    // it is shown.
    f.window.aboutSheet()->closeButton()->click();
    EXPECT_FALSE(f.state.showAbout());

    trigger("quickSwitcher");
    EXPECT_TRUE(f.state.showQuickSwitcher());
    trigger("quickSwitcher");
    EXPECT_FALSE(f.state.showQuickSwitcher());

    // Alt as Meta: stored, and the open sessions' terminals follow.
    const bool before = AppSettings::optionAsMeta();
    trigger("optionAsMeta");
    EXPECT_EQ(AppSettings::optionAsMeta(), !before);

    // A snippet runs in the selected session; Clear Screen clears it.
    AppSettings::saveSnippets({{QUuid::createUuid(), QStringLiteral("answer"), QStringLiteral("echo snip-$((6*7))")}});
    Q_EMIT bar.menu(Menu::terminal)->aboutToShow();
    ASSERT_NE(bar.snippetsMenu(), nullptr);
    // The snippet is typed into the shell, so the session has to be connected first.
    ASSERT_TRUE(waitFor([&] { return second->isConnected(); }));
    bar.snippetsMenu()->actions().value(0)->trigger();
    ASSERT_TRUE(waitFor([&] { return screenText(*second).contains("snip-42"); }));
    EXPECT_FALSE(screenText(*first).contains("snip-42"));
    trigger("clearScreen");
    ASSERT_TRUE(waitFor([&] { return !screenText(*second).contains("snip-42"); }));

    // Close Tab asks before it closes the selected, connected session.
    trigger("closeTab");
    // The trigger only names the session to confirm. The session is still open until closeSession
    // is called with true, as the dialog's answer would do.
    EXPECT_EQ(f.state.closeConfirmSession(), second);
    f.state.closeSession(second, true);
    ASSERT_EQ(f.state.sessions().size(), 1u);
    EXPECT_EQ(f.state.sessions()[0]->id(), first->id());
}

} // namespace
} // namespace vorel::test
