/*
 * Builds the secondary-click menu of a session's terminal and decides whether a click opens it.
 * One public method assembles the entries in order, taking the vault, assistant and report parts
 * from private helpers, and another shows the result at a point on screen. Terminal views are not
 * passed in but looked up by session id whenever one is needed, so a missing view has to be
 * handled at each use. What an entry needs from the session, such as the selection or the last
 * error, is read when it is clicked.
 */
#include "SessionArea/TerminalContextMenu.h"

#include "Core/MenuText.h"
#include "Sessions/TerminalSession.h"
#include "Sessions/VaultPasswordTyping.h"
#include "State/AppState.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "Vault/VaultStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace vorel {

namespace {

// Null when no view is registered under the session's id, so callers test the result before using
// it.
TerminalView* viewOf(const TerminalSession& session)
{
    return TerminalViewRegistry::view(session.id());
}

} // namespace

std::unique_ptr<QMenu> TerminalContextMenu::build(AppState& state, const std::shared_ptr<TerminalSession>& session,
                                                  QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("TerminalContextMenu"));
    // The handlers below capture this weak pointer, so an open menu does not keep a closed session
    // alive; once the session is gone, lock() yields null and the click does nothing.
    std::weak_ptr<TerminalSession> weak = session;
    const bool rdp = session->kind() == TerminalSession::Kind::rdp;

    QObject::connect(menu->addAction(QObject::tr("Copy")), &QAction::triggered, [weak] {
        if (auto s = weak.lock(); s && viewOf(*s)) viewOf(*s)->copy();
    });
    QObject::connect(menu->addAction(QObject::tr("Paste")), &QAction::triggered, [weak, rdp] {
        auto s = weak.lock();
        // The clipboard is read at the click, since its content may have changed while the menu
        // was open. For a remote desktop session the entry stays in the menu but does nothing.
        if (!s || rdp || QGuiApplication::clipboard()->text().isEmpty()) return;
        if (TerminalView* view = viewOf(*s)) view->paste();
    });
    if (!rdp) addVaultPasswords(*menu, state, session);
    QObject::connect(menu->addAction(QObject::tr("Select All")), &QAction::triggered, [weak] {
        if (auto s = weak.lock(); s && viewOf(*s)) viewOf(*s)->selectAll();
    });
    menu->addSeparator();
    addAssistantEntries(*menu, state, session);
    addReportEntry(*menu, state, session);
    menu->addSeparator();
    QObject::connect(menu->addAction(QObject::tr("Clear")), &QAction::triggered, [weak] {
        if (auto s = weak.lock()) s->clearScreen();
    });
    return menu;
}

void TerminalContextMenu::popup(AppState& state, const std::shared_ptr<TerminalSession>& session,
                                const QPoint& globalPos, QWidget* parent)
{
    // popup() returns at once while the menu is still open, so ownership must leave the unique_ptr
    // here, or the menu would be destroyed when this function returns. From then on the close
    // attribute set below frees it.
    QMenu* menu = build(state, session, parent).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

bool TerminalContextMenu::opensFor(const TerminalSession& session, Qt::KeyboardModifiers modifiers)
{
    const TerminalView* view = viewOf(session);
    // Without a view nothing can claim the pointer, so the menu opens.
    return !view || !view->hostTakesPointer(modifiers);
}

void TerminalContextMenu::addVaultPasswords(QMenu& menu, AppState& state,
                                            const std::shared_ptr<TerminalSession>& session)
{
    VaultStore* vault = state.vault();
    if (!vault) return;
    QList<VaultItem> passwords;
    for (const VaultItem& item : vault->items()) {
        if (item.kind == VaultKind::password) passwords.append(item);
    }
    // Leaves out the submenu altogether when the vault holds no password items, rather than
    // showing an empty one.
    if (passwords.isEmpty()) return;
    QMenu* submenu = menu.addMenu(QObject::tr("Type Password from Vault"));
    AppState* target = &state;
    for (const VaultItem& item : passwords) {
        // The session is held weakly while the user authenticates: a tab
        // closed or reconnected meanwhile gets nothing.
        QObject::connect(submenu->addAction(plainMenuText(item.name)), &QAction::triggered, [vault, item, session, target] {
            VaultPasswordTyping::type(*vault, item, session, target,
                                      [target](const VaultRevealResult& result, bool) {
                                          // Only a failure is reported to the user here.
                                          if (result.failed()) target->showToast(result.message, 4.0);
                                      });
        });
    }
}

void TerminalContextMenu::addAssistantEntries(QMenu& menu, AppState& state,
                                              const std::shared_ptr<TerminalSession>& session)
{
    std::weak_ptr<TerminalSession> weak = session;
    AppState* target = &state;
    // Both read the terminal's own selection, never the clipboard.
    QAction* ask = menu.addAction(QObject::tr("Ask Vorel about selection"));
    QObject::connect(ask, &QAction::triggered, [weak, target] {
        auto s = weak.lock();
        if (!s) return;
        const std::optional<QString> text = s->selectedText();
        // With nothing selected the panel opens without a question; with "disk full" selected,
        // that text is sent as the question.
        if (!text || text->isEmpty())
            target->showAIPanel(*s);
        else
            target->askAI(*text, *s);
    });
    QAction* fix = menu.addAction(QObject::tr("Fix this error with AI"));
    QObject::connect(fix, &QAction::triggered, [weak, target] {
        auto s = weak.lock();
        if (!s) return;
        // Unlike the entry above, this one does nothing without a selection, as there is no error
        // text to explain.
        if (const std::optional<QString> text = s->selectedText(); text && !text->isEmpty())
            target->askAIToExplainError(*text, *s);
    });
}

void TerminalContextMenu::addReportEntry(QMenu& menu, AppState& state, const std::shared_ptr<TerminalSession>& session)
{
    // Picks the label only. The handler reads the message again, so an error that occurs while the
    // menu is open is still reported, under the general label.
    const bool failed = session->lastErrorMessage().has_value();
    QAction* report = menu.addAction(failed ? QObject::tr("Report Connection Error…") : QObject::tr("Report a Problem…"));
    std::weak_ptr<TerminalSession> weak = session;
    AppState* target = &state;
    QObject::connect(report, &QAction::triggered, [weak, target] {
        auto s = weak.lock();
        if (!s) return;
        target->reportConnectionError(s->lastErrorMessage().value_or(QString()), s->connection().host,
                                      s->connection().username, s->summary());
    });
}

} // namespace vorel
