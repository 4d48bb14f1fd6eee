/*
 * Maps each torn-off session's id to a guarded pointer to its window. A window deletes itself on
 * close, which empties the guard but leaves the key, so lookups have to expect null values. Only
 * open() sweeps such entries out, just before it adds a new one.
 */
#include "MainWindow/DetachedWindows.h"

#include "MainWindow/AppMenuBar.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "State/AppState.h"

#include <QApplication>

namespace vorel {

DetachedWindows::DetachedWindows(AppState& state, ThemeStore* themes, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_themes(themes)
{
}

DetachedWindows::~DetachedWindows()
{
    // The windows have no parent widget to delete them. Guards that are already empty yield null,
    // which delete ignores.
    for (const auto& window : std::as_const(m_windows)) delete window.data();
}

DetachedSessionWindow* DetachedWindows::open(const QUuid& sessionId)
{
    DetachedSessionWindow* window = m_windows.value(sessionId);
    if (!window) {
        window = new DetachedSessionWindow(m_state, m_themes, sessionId, m_history, m_conversations);
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (m_context) {
            // The context is copied so that the session lookup can be turned to this window's
            // session without affecting other menu bars.
            CommandContext context = *m_context;
            AppState* state = &m_state;
            context.session = [state, sessionId] { return state->sessionWithId(sessionId); };
            context.detachedSessionId = sessionId;
            window->setMenuBar(new AppMenuBar(context, window));
        }
        // Windows that went leave empty guards behind: drop them.
        m_windows.removeIf([](const auto& entry) { return entry.value().isNull(); });
        m_windows.insert(sessionId, window);
        // Emitted only for a new window, before it is first shown; bringing one forward emits
        // nothing.
        Q_EMIT opened(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

DetachedSessionWindow* DetachedWindows::window(const QUuid& sessionId) const
{
    return m_windows.value(sessionId);
}

int DetachedWindows::count() const
{
    int live = 0;
    // Counts live guards, not keys: three entries with one empty guard give 2.
    for (const auto& window : m_windows) live += window ? 1 : 0;
    return live;
}

std::optional<QUuid> DetachedWindows::activeSessionId() const
{
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (it.value() && it.value()->isActiveWindow()) return it.key();
    }
    return std::nullopt;
}

} // namespace vorel
