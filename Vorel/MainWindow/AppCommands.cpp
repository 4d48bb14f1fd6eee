/*
 * Builds the list of commands behind the menus and the window-wide keys. table() runs once per
 * context and wraps each action, title, check mark and enabling rule in a function, so the list
 * itself is fixed while what those functions answer follows the application's state when they are
 * called. Small helper lambdas build a command and then add a separator or a rule to it. Edit
 * commands go through sendToFocus() to the focused widget, and the others mostly act on the
 * central state or the current session.
 */
#include "MainWindow/AppCommands.h"

#include "Core/SSHConnection.h"
#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>
#include <QWidget>

namespace vorel::AppCommands {

namespace {

using Id = AppShortcuts::Id;
using Menu = MenuCommand::Menu;
using SessionPtr = std::shared_ptr<TerminalSession>;

QString hideOrShow(bool shown, const QString& hide, const QString& show) { return shown ? hide : show; }

QUrl helpURL()
{
    return QUrl(QStringLiteral("https://%1/help/").arg(QLatin1String(VOREL_WEBSITE_HOST)));
}

} // namespace

// Looks the method up by name in the widget's meta-object, so only slots and invokable methods
// without parameters are found. Without a focused widget, or when it has no such method, the call
// does nothing.
void sendToFocus(const char* method)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    // indexOfMethod() wants the full signature, such as "copy()", whereas invokeMethod() below
    // takes the bare name.
    const QByteArray signature = QByteArray(method) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) < 0) return;
    QMetaObject::invokeMethod(focus, method, Qt::DirectConnection);
}

// The commands keep the state pointer and use it unchecked, so it must not be null when they run
// and must outlive the list.
QList<MenuCommand> table(const CommandContext& c)
{
    AppState* state = c.state;
    // Calling an empty std::function throws, so a context without a session function gets one that
    // returns null. Its session commands are then simply disabled.
    const auto session = c.session ? c.session : std::function<SessionPtr()>([] { return SessionPtr(); });
    // Asks for the session on each call, so the rule follows a change of the selected session
    // without a new table.
    const auto hasSession = [session] { return session() != nullptr; };
    const MenuFeatures f = c.features;
    // The flag is copied into the rule. A feature switched on or off later shows only in a newly
    // built table.
    const auto feature = [](bool on) { return [on] { return on; }; };
    // Makes a command with a constant title. Commands whose title depends on state pass an empty
    // one here and replace the title function afterwards, and std::nullopt means that the command
    // has no keys.
    auto item = [](Menu menu, const char* name, QString title, std::optional<Id> keys, std::function<void()> run) {
        MenuCommand command;
        command.menu = menu;
        command.name = QString::fromLatin1(name);
        command.title = [title] { return title; };
        command.shortcut = keys;
        command.run = std::move(run);
        return command;
    };
    // Takes the command by value and returns it, as enabledWhen() does, so the two can be nested
    // around item().
    auto separated = [](MenuCommand command) {
        command.separatorBefore = true;
        return command;
    };
    // A command holds a single rule: a second enabledWhen() would replace the first, so combined
    // conditions have to go into one function.
    auto enabledWhen = [](MenuCommand command, std::function<bool()> rule) {
        command.enabled = std::move(rule);
        return command;
    };

    QList<MenuCommand> commands;

    // ---- File
    commands << item(Menu::file, "newConnection", QObject::tr("New Connection…"), Id::newConnection,
        [state] { state->requestNewConnection(); });
    commands << item(Menu::file, "newLocalTerminal", QObject::tr("New Local Terminal"), Id::newLocalTerminal,
        [state] { state->openLocalTerminal(); });
    commands << enabledWhen(separated(item(Menu::file, "exportConnections", QObject::tr("Export Connections…"),
        std::nullopt, [state] { state->setBackupAction(AppState::BackupAction::exportFile); })), feature(f.exportImport));
    commands << enabledWhen(item(Menu::file, "importConnections", QObject::tr("Import Connections…"), std::nullopt,
        [state] { state->setBackupAction(AppState::BackupAction::importFile); }), feature(f.exportImport));
    // The session is fetched again when the command runs, since it may have gone after the rule
    // was last asked. The local shared pointer keeps it alive during the call.
    commands << enabledWhen(separated(item(Menu::file, "closeTab", QObject::tr("Close Tab"), Id::closeTab,
        [state, session] { if (auto s = session()) state->closeSession(s, false); })), hasSession);
    // Closing the windows instead of calling quit() sends each one a close event, which it can
    // refuse.
    commands << separated(item(Menu::file, "quit", QObject::tr("Quit Vorel"), Id::quit,
        [] { QApplication::closeAllWindows(); }));

    // ---- Edit: to whichever widget has the keyboard
    commands << item(Menu::edit, "cut", QObject::tr("Cut"), Id::cut, [] { sendToFocus("cut"); });
    commands << item(Menu::edit, "copy", QObject::tr("Copy"), Id::copy, [] { sendToFocus("copy"); });
    commands << item(Menu::edit, "paste", QObject::tr("Paste"), Id::paste, [] { sendToFocus("paste"); });
    commands << item(Menu::edit, "selectAll", QObject::tr("Select All"), Id::selectAll, [] { sendToFocus("selectAll"); });
    commands << enabledWhen(separated(item(Menu::edit, "settings", QObject::tr("Settings…"), Id::settings,
        [state] { state->setShowSettings(true); })), feature(f.settings));

    // ---- View
    MenuCommand sidebar = item(Menu::view, "toggleSidebar", QString(), Id::toggleSidebar,
        [state] { state->setSidebarVisible(!state->sidebarVisible()); });
    // Computed on each request, so the wording matches the sidebar's state at that moment.
    sidebar.title = [state] {
        return hideOrShow(state->sidebarVisible(), QObject::tr("Hide Sidebar"), QObject::tr("Show Sidebar"));
    };
    commands << sidebar;
    MenuCommand assistant = item(Menu::view, "toggleAssistant", QString(), Id::toggleAssistant,
        [state] { state->setShowAI(!state->showAI()); });
    assistant.title = [state] {
        return hideOrShow(state->showAI(), QObject::tr("Hide AI Assistant"), QObject::tr("Show AI Assistant"));
    };
    commands << enabledWhen(separated(assistant), feature(f.assistant));
    MenuCommand history = item(Menu::view, "toggleHistory", QString(), Id::toggleHistory,
        [state] { state->setShowHistory(!state->showHistory()); });
    history.title = [state] {
        return hideOrShow(state->showHistory(), QObject::tr("Hide History Panel"), QObject::tr("Show History Panel"));
    };
    commands << enabledWhen(history, feature(f.history));
    // While the permanent setting hides hosts, the item shows its mark and
    // stays off: the toggle only switches the hiding for this run.
    const auto permanent = [] { return UserDefaults::boolValue(QStringLiteral("vorel.hideHosts")); };
    MenuCommand hide = item(Menu::view, "hideAddresses", QObject::tr("Hide IP Addresses"), Id::hideAddresses,
        [state, permanent] {
            // Starts from what the user sees, not from the state's own value. With the flag and
            // the permanent setting both off, shown is false, so the state and then the flag
            // become true. Copying the flag back from the state keeps the two in step.
            const bool shown = hideHostsFlag() || permanent();
            state->setHideHosts(!shown);
            setHideHostsFlag(state->hideHosts());
        });
    hide.checked = [permanent] { return hideHostsFlag() || permanent(); };
    commands << enabledWhen(separated(hide), [permanent] { return !permanent(); });
    commands << separated(item(Menu::view, "quickSwitcher", QObject::tr("Quick Switcher…"), Id::quickSwitcher,
        [state] { state->setShowQuickSwitcher(!state->showQuickSwitcher()); }));

    // ---- Terminal
    commands << item(Menu::terminal, "makeTextBigger", QObject::tr("Make Text Bigger"), Id::makeTextBigger,
        [state] { state->increaseFontSize(); });
    commands << item(Menu::terminal, "actualSize", QObject::tr("Actual Size"), Id::actualSize, [state] {
        ThemeStore* themes = state->themes();
        // At the default size already, or without a theme store, the sessions are left alone.
        if (!themes || themes->fontSize() == actualFontSize) return;
        // The size has to be stored before the sessions are given the theme, or they would be
        // restyled with the old one.
        themes->setFontSize(actualFontSize);
        state->applyThemeToSessions();
    });
    commands << item(Menu::terminal, "makeTextSmaller", QObject::tr("Make Text Smaller"), Id::makeTextSmaller,
        [state] { state->decreaseFontSize(); });
    commands << enabledWhen(separated(item(Menu::terminal, "clearScreen", QObject::tr("Clear Screen"), Id::clearScreen,
        [session] { if (auto s = session()) s->clearScreen(); })), hasSession);
    commands << enabledWhen(separated(item(Menu::terminal, "previousCommand", QObject::tr("Previous Command"),
        Id::previousCommand, [session] { if (auto s = session()) s->jumpToPromptMark(PromptMarks::Direction::previous); })),
        hasSession);
    commands << enabledWhen(item(Menu::terminal, "nextCommand", QObject::tr("Next Command"), Id::nextCommand,
        [session] { if (auto s = session()) s->jumpToPromptMark(PromptMarks::Direction::next); }), hasSession);
    MenuCommand broadcast = item(Menu::terminal, "broadcastInput", QObject::tr("Broadcast Input to All Tabs"),
        Id::broadcastInput, [state] { state->setBroadcastInput(!state->broadcastInput()); });
    // Read from the state each time, so the mark stays right when something other than this
    // command changes it.
    broadcast.checked = [state] { return state->broadcastInput(); };
    commands << broadcast;
    // The snippets submenu ("snippets") is built by the menu bar from the settings each time it shows.
    VaultStore* vault = c.vault;
    commands << enabledWhen(separated(item(Menu::terminal, "passwordVault", QObject::tr("Password Vault…"), std::nullopt,
        [state] { state->setSidebarTab(AppState::SidebarTab::vault); })), feature(f.vaultBrowser));
    // Copied out of the context because the command outlives this call. It is empty for the main
    // window, and otherwise tells the quick pick which detached session to serve.
    const std::optional<QUuid> detached = c.detachedSessionId;
    // The item needs the feature, a vault and at least one entry. The null test must come before
    // items(), and the entries are counted on each call, so adding the first one enables the item.
    commands << enabledWhen(item(Menu::terminal, "pasteFromVault", QObject::tr("Paste from Vault…"), Id::pasteFromVault,
        [state, detached] { state->setVaultQuickPick(AppState::QuickPickTarget{detached}); }),
        [vault, on = f.vaultQuickPick] { return on && vault && !vault->items().isEmpty(); });
    // With a single session there is no adjacent tab to move to.
    const auto twoSessions = [state] { return state->sessions().size() >= 2; };
    commands << enabledWhen(separated(item(Menu::terminal, "nextTab", QObject::tr("Next Tab"), Id::nextTab,
        [state] { state->selectAdjacentTab(1); })), twoSessions);
    commands << enabledWhen(item(Menu::terminal, "previousTab", QObject::tr("Previous Tab"), Id::previousTab,
        [state] { state->selectAdjacentTab(-1); }), twoSessions);

    // ---- Help
    const auto openWindow = c.openWindow;
    // The function was copied from the context, which may be gone by the time the item is chosen.
    // If none was given, the item does nothing.
    commands << item(Menu::help, "keyboardShortcuts", QObject::tr("Keyboard Shortcuts"), std::nullopt,
        [openWindow] { if (openWindow) openWindow(QStringLiteral("shortcuts")); });
    commands << item(Menu::help, "help", QObject::tr("Vorel Help"), std::nullopt,
        [] { QDesktopServices::openUrl(helpURL()); });
    commands << enabledWhen(item(Menu::help, "whatsNew", QObject::tr("What's New and Tips"), std::nullopt, [state] {
        state->setSidebarTab(AppState::SidebarTab::connections);
        state->setShowWhatsNew(true);
    }), feature(f.whatsNew));
    commands << enabledWhen(item(Menu::help, "feedback", QObject::tr("Send Feedback…"), std::nullopt,
        [state] { state->setFeedbackSheet(FeedbackKind::feedback); }), feature(f.feedback));
    commands << separated(item(Menu::help, "about", QObject::tr("About Vorel"), std::nullopt,
        [state] { state->setShowAbout(true); }));

    // ---- keys without a menu item
    const Id tabs[] = {Id::tab1, Id::tab2, Id::tab3, Id::tab4, Id::tab5, Id::tab6, Id::tab7, Id::tab8, Id::tab9};
    // Adds one command per number key. They belong to no menu and have no title, so only their
    // keys can start them.
    for (const Id tab : tabs) {
        const int number = AppShortcuts::tabNumber(tab);
        // The text behind qPrintable() lives until the end of this statement, which is enough
        // because item() copies the name into a QString. The number is captured by value, so each
        // command keeps its own.
        commands << item(Menu::none, qPrintable(QStringLiteral("tab%1").arg(number)), QString(), tab, [state, number] {
            // The main window's tab order; nothing past the last tab.
            const auto sessions = state->tabSessions();
            // Numbers count from 1 and indexes from 0: with three sessions, 3 focuses index 2 and
            // 4 fails the test.
            if (number <= int(sessions.size())) state->focusSession(*sessions[size_t(number - 1)]);
        });
    }
    commands << item(Menu::none, "optionAsMeta", QString(), Id::optionAsMeta, [state] {
        // The inverted value is stored before the preferences are applied, so that they are
        // applied with the new setting in place.
        UserDefaults::setValue(QStringLiteral("vorel.optionAsMeta"), !AppSettings::optionAsMeta());
        state->applyTerminalPreferences();
    });
    return commands;
}

} // namespace vorel::AppCommands
