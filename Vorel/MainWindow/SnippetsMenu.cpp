/*
 * Builds a menu whose items each send one stored command to a session. The menu's enabled state is
 * fixed when it is built, while the target session is looked up when an item is triggered.
 */
#include "MainWindow/SnippetsMenu.h"

#include "Settings/AppSettings.h"
#include "State/AppState.h"

#include <QMenu>
#include <QPointer>

namespace vorel {

QMenu* SnippetsMenu::build(AppState& state, QWidget* parent)
{
    const QList<AppSettings::Snippet> snippets = AppSettings::snippets();
    if (snippets.isEmpty()) return nullptr;
    auto* menu = new QMenu(QObject::tr("Snippets"), parent);
    menu->setObjectName(QStringLiteral("SnippetsMenu"));
    const auto selected = state.selectedSession();
    menu->setEnabled(selected && selected->kind() != TerminalSession::Kind::rdp);
    QPointer<AppState> target(&state);
    for (const AppSettings::Snippet& snippet : snippets) {
        QAction* item = menu->addAction(snippet.name);
        // A copy of its own, since the snippet list is gone by the time the item is triggered.
        const QString command = snippet.command;
        QObject::connect(item, &QAction::triggered, menu, [target, command] {
            // The session selected when the item is chosen, not when the menu was built.
            if (!target) return;
            const auto session = target->selectedSession();
            // Checked again because the selection may have moved to a remote desktop since the
            // menu was enabled.
            if (session && session->kind() != TerminalSession::Kind::rdp) session->runCommand(command);
        });
    }
    return menu;
}

} // namespace vorel
