#pragma once

#include "Sessions/TerminalSession.h"
#include "Sidebar/SessionStatusSource.h"

namespace vorel {

class AppState;

// Answers the sidebar's questions about open sessions from the central state.
class AppSessionStatus : public SessionStatusSource {
    Q_OBJECT
public:
    AppSessionStatus(AppState& state, QObject* parent = nullptr);

    std::optional<OpenSessionStatus> firstOpenSession(const QUuid& connectionId) const override;

private:
    void watchSessions();
    void sessionChanged(TerminalSession::Field field);

    AppState& m_state;
};

} // namespace vorel
