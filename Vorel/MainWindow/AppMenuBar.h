#pragma once

#include "MainWindow/AppCommands.h"

#include <QHash>
#include <QMenuBar>
#include <QPointer>

#include <map>

class QAction;
class QMenu;

namespace vorel {

// The menu bar of a Vorel window (File, Edit, View, Terminal, Help), built
// from the one command table. The main window and every detached session
// window make one each; the keys of its commands work anywhere in that window
// (the terminal lets exactly those keys through). Titles, check marks and
// enabled states follow the central state; the Snippets submenu is rebuilt
// from the settings whenever the Terminal menu opens.
class AppMenuBar : public QMenuBar {
    Q_OBJECT

public:
    // `window` receives the keys of the commands that have no menu item.
    AppMenuBar(const CommandContext& context, QWidget* window);

    // The action of a command by its name ("closeTab"), or null.
    QAction* action(const QString& name) const { return m_actions.value(name); }
    QMenu* menu(MenuCommand::Menu which) const;
    // The Snippets submenu while there are snippets, else null.
    QMenu* snippetsMenu() const { return m_snippets; }

    // Re-reads every title, check mark and enabled rule.
    void refresh();
    // Rebuilds the Snippets submenu from the settings.
    void rebuildSnippets();

private:
    bool snippetsEnabled() const;

    CommandContext m_context;
    QList<MenuCommand> m_commands;
    QHash<QString, QAction*> m_actions;
    QHash<QString, QAction*> m_separators; // the separator above a command, by the command's name
    std::map<MenuCommand::Menu, QMenu*> m_menus;
    QPointer<QMenu> m_snippets;
};

} // namespace vorel
