/*
 * Turns the command table into one QAction per command, placed in one of five menus or, when the
 * command names no menu, added to the window so that its keys still work. State is pulled, not
 * pushed: a change in AppState or the vault, or a menu about to open, calls refresh(), which asks
 * the commands' closures again. The Snippets submenu is no part of the table; it is rebuilt from
 * the settings and slotted in beside one of the separators the constructor recorded.
 */
#include "MainWindow/AppMenuBar.h"

#include "Core/MenuText.h"
#include "Settings/AppSettings.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"

#include <QAction>
#include <QMenu>

namespace vorel {

using Menu = MenuCommand::Menu;

AppMenuBar::AppMenuBar(const CommandContext& context, QWidget* window)
    : QMenuBar(window)
    , m_context(context)
    , m_commands(AppCommands::table(context))
{
    setObjectName(QStringLiteral("AppMenuBar"));
    // Linux menus sit inside the window, the same in every desktop.
    setNativeMenuBar(false);
    const std::pair<Menu, QString> menus[] = {{Menu::file, tr("&File")}, {Menu::edit, tr("&Edit")},
        {Menu::view, tr("&View")}, {Menu::terminal, tr("&Terminal")}, {Menu::help, tr("&Help")}};
    for (const auto& entry : menus) {
        // A named copy: clang 14 cannot capture a structured binding.
        const Menu which = entry.first;
        QMenu* menu = addMenu(entry.second);
        m_menus[which] = menu;
        connect(menu, &QMenu::aboutToShow, this, [this, which] {
            if (which == Menu::terminal) rebuildSnippets();
            refresh();
        });
    }
    for (const MenuCommand& command : m_commands) {
        auto* action = new QAction(this);
        action->setObjectName(command.name);
        if (command.shortcut) action->setShortcuts(AppShortcuts::allKeys(*command.shortcut));
        action->setShortcutContext(Qt::WindowShortcut);
        // Only a command with a checked() closure is checkable. Qt flips the mark itself when such
        // an action is triggered; the next refresh() sets it to what checked() reports.
        action->setCheckable(bool(command.checked));
        const auto enabled = command.enabled;
        const auto run = command.run;
        connect(action, &QAction::triggered, this, [enabled, run] {
            // A disabled command does nothing, whatever reaches it.
            if (enabled && !enabled()) return;
            if (run) run();
        });
        m_actions.insert(command.name, action);
        if (command.menu == Menu::none) {
            window->addAction(action);
            continue;
        }
        QMenu* menu = m_menus[command.menu];
        // No separator goes first in an empty menu. Each one is kept under its command's name,
        // because rebuildSnippets() needs it as an insertion point; hence the snippets are built
        // after this loop.
        if (command.separatorBefore && !menu->isEmpty()) m_separators.insert(command.name, menu->addSeparator());
        menu->addAction(action);
    }
    if (m_context.state) connect(m_context.state, &AppState::changed, this, &AppMenuBar::refresh);
    if (m_context.vault) connect(m_context.vault, &VaultStore::itemsChanged, this, &AppMenuBar::refresh);
    rebuildSnippets();
    refresh();
}

QMenu* AppMenuBar::menu(Menu which) const
{
    const auto it = m_menus.find(which);
    return it == m_menus.end() ? nullptr : it->second;
}

void AppMenuBar::refresh()
{
    for (const MenuCommand& command : m_commands) {
        QAction* action = m_actions.value(command.name);
        if (command.title) action->setText(command.title());
        // A command without an enabled() rule is always enabled.
        action->setEnabled(!command.enabled || command.enabled());
        if (command.checked) action->setChecked(command.checked());
    }
    if (m_snippets) m_snippets->setEnabled(snippetsEnabled());
}

bool AppMenuBar::snippetsEnabled() const
{
    const auto session = m_context.session ? m_context.session() : nullptr;
    return session && session->kind() != TerminalSession::Kind::rdp;
}

void AppMenuBar::rebuildSnippets()
{
    if (m_snippets) {
        m_menus[Menu::terminal]->removeAction(m_snippets->menuAction());
        // The deletion is deferred because this can run inside the Terminal menu's aboutToShow.
        // The entry is therefore taken out of the menu first, and the pointer cleared at once, so
        // that snippetsMenu() gives null if no snippets are left.
        m_snippets->deleteLater();
        m_snippets = nullptr;
    }
    const QList<AppSettings::Snippet> snippets = AppSettings::snippets();
    if (snippets.isEmpty()) return;
    QMenu* terminal = m_menus[Menu::terminal];
    m_snippets = new QMenu(tr("Snippets"), terminal);
    m_snippets->setObjectName(QStringLiteral("snippets"));
    for (const AppSettings::Snippet& snippet : snippets) {
        // Shown as written: a snippet's name is the user's own text.
        QAction* item = m_snippets->addAction(plainMenuText(snippet.name));
        const QString command = snippet.command;
        connect(item, &QAction::triggered, this, [this, command] {
            // The session may have changed since the item was last enabled. Passing this test also
            // proves that m_context.session can be called on the next line.
            if (!snippetsEnabled()) return;
            if (auto session = m_context.session()) session->runCommand(command);
        });
    }
    // Goes above the separator of "passwordVault". If none was recorded, value() gives null and Qt
    // appends the submenu at the end.
    terminal->insertMenu(m_separators.value(QStringLiteral("passwordVault")), m_snippets);
    m_snippets->setEnabled(snippetsEnabled());
}

} // namespace vorel
