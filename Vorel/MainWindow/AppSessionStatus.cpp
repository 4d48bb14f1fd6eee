/*
 * Merges changes of the session list, of the selection and of each session's own state into the
 * single signal sessionsChanged(), and answers lookups by reading AppState afresh, with no cache
 * to keep in step.
 */
#include "MainWindow/AppSessionStatus.h"

#include "State/AppState.h"

namespace vorel {

AppSessionStatus::AppSessionStatus(AppState& state, QObject* parent)
    : SessionStatusSource(parent)
    , m_state(state)
{
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        // Newly added sessions are hooked up before listeners hear of them, so no later state
        // change is missed.
        if (field == AppState::Field::sessions) watchSessions();
        if (field == AppState::Field::sessions || field == AppState::Field::selectedSessionId)
            Q_EMIT sessionsChanged();
    });
    watchSessions();
}

void AppSessionStatus::watchSessions()
{
    for (const auto& session : m_state.sessions()) {
        // UniqueConnection: a session already watched is not watched twice.
        connect(session.get(), &TerminalSession::changed, this, &AppSessionStatus::sessionChanged,
            Qt::UniqueConnection);
    }
}

void AppSessionStatus::sessionChanged(TerminalSession::Field field)
{
    if (field == TerminalSession::Field::state) Q_EMIT sessionsChanged();
}

std::optional<OpenSessionStatus> AppSessionStatus::firstOpenSession(const QUuid& connectionId) const
{
    for (const auto& session : m_state.sessions()) {
        // Local sessions never match, whatever id their connection carries; otherwise the first
        // match in list order wins.
        if (session->kind() == TerminalSession::Kind::local || session->connection().id != connectionId) continue;
        OpenSessionStatus status;
        status.sessionId = session->id();
        // Converted by number, so both enums must give the same values to the same states.
        status.state = OpenSessionStatus::State(int(session->state().value));
        status.selected = m_state.selectedSessionId() == session->id();
        return status;
    }
    return std::nullopt;
}

} // namespace vorel
