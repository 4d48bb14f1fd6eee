#pragma once

#include <QHash>
#include <QObject>
#include <QUuid>

#include <memory>

namespace vorel {

class AIChatModel;
class AppState;
class TerminalSession;
class VorelGateway;

// The assistant's conversations of one application: each session's own,
// made when first asked for and dropped when the session closes, and the
// main window's, which belongs to no session and runs nothing. A session's
// conversation types only into that session, hears of its prompt marks and
// connection, and takes over the text the session's "Ask Vorel" requests
// leave in its assistant input. Main thread only.
class AssistantConversations : public QObject {
    Q_OBJECT

public:
    // The state and the gateway outlive this object.
    AssistantConversations(AppState& state, VorelGateway& gateway, QObject* parent = nullptr);
    ~AssistantConversations() override;

    AIChatModel& windowModel() { return *m_window; }
    // The session's conversation, made on first use.
    AIChatModel& forSession(const std::shared_ptr<TerminalSession>& session);
    // The selected session's conversation, or the window's without one.
    AIChatModel& current();
    // The session's conversation if it has one already.
    AIChatModel* existing(const QUuid& sessionId) const;

private:
    void forgetClosedSessions();

    AppState& m_state;
    VorelGateway& m_gateway;
    std::unique_ptr<AIChatModel> m_window;
    QHash<QUuid, AIChatModel*> m_sessions; // children of this object
};

} // namespace vorel
