#pragma once

#include <QPoint>

#include <memory>

class QMenu;
class QWidget;

namespace vorel {

class AppState;
class TerminalSession;

// The secondary-click menu of a session's terminal, wherever it is shown (a
// tab, a grid cell, a detached window). Built afresh each time it opens, from
// the session and the vault as they are then; every entry acts on the session
// it was built for. It keeps no state.
class TerminalContextMenu {
public:
    static std::unique_ptr<QMenu> build(AppState& state, const std::shared_ptr<TerminalSession>& session,
                                        QWidget* parent);
    // Opens the menu at a global position; it deletes itself when closed.
    static void popup(AppState& state, const std::shared_ptr<TerminalSession>& session, const QPoint& globalPos,
                      QWidget* parent);
    // Whether a secondary click on the session's terminal opens the menu:
    // not while the program in the terminal takes the mouse (Shift bypasses).
    static bool opensFor(const TerminalSession& session, Qt::KeyboardModifiers modifiers);

private:
    static void addVaultPasswords(QMenu& menu, AppState& state, const std::shared_ptr<TerminalSession>& session);
    static void addAssistantEntries(QMenu& menu, AppState& state, const std::shared_ptr<TerminalSession>& session);
    static void addReportEntry(QMenu& menu, AppState& state, const std::shared_ptr<TerminalSession>& session);
};

} // namespace vorel
