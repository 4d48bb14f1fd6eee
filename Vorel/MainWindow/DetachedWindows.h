#pragma once

#include "MainWindow/AppCommands.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace vorel {

class AppState;
class AssistantConversations;
class DetachedSessionWindow;
class HistoryStore;
class ThemeStore;

// The windows of torn-off sessions, at most one per session. Opening a
// session that already has a window brings that window forward. Each window
// deletes itself when closed; whatever is left when the main window goes is
// deleted with it, giving its terminal back first.
class DetachedWindows : public QObject {
    Q_OBJECT

public:
    DetachedWindows(AppState& state, ThemeStore* themes, QObject* parent = nullptr);
    ~DetachedWindows() override;

    // What the windows' menu bars act on; each window's session commands are
    // turned to its own session.
    void setCommandContext(const CommandContext& context) { m_context = context; }
    // What the windows' side panels show: the history store and the
    // sessions' conversations (either may be null: no such panel). Both
    // outlive the windows. Applies to windows opened afterwards.
    void setPanelSources(HistoryStore* history, AssistantConversations* conversations)
    {
        m_history = history;
        m_conversations = conversations;
    }
    DetachedSessionWindow* open(const QUuid& sessionId);
    DetachedSessionWindow* window(const QUuid& sessionId) const;
    int count() const;
    // The session of the detached window that is active now, if any: the
    // session commands of the menu bar act on it.
    std::optional<QUuid> activeSessionId() const;

Q_SIGNALS:
    void opened(DetachedSessionWindow* window);

private:
    AppState& m_state;
    ThemeStore* m_themes;
    std::optional<CommandContext> m_context;
    HistoryStore* m_history = nullptr;
    AssistantConversations* m_conversations = nullptr;
    QHash<QUuid, QPointer<DetachedSessionWindow>> m_windows;
};

} // namespace vorel
