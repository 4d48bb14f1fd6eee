#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

namespace vorel {

// What a connection row shows of the sessions opened from its record.
struct OpenSessionStatus {
    // Mirrors the states of a session's connection.
    enum class State { disconnected, failed, idle, connecting, connected };

    QUuid sessionId;
    State state = State::idle;
    // The session is the selected one of the main window.
    bool selected = false;
};

// The sidebar's window on the open sessions, which it does not own: the
// main window answers it from the central state and announces changes.
// Without one, every row shows its connection as not open.
class SessionStatusSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The first open session, in tab order, opened from the record with
    // this id, whatever its state; none when there is none.
    virtual std::optional<OpenSessionStatus> firstOpenSession(const QUuid& connectionId) const = 0;

Q_SIGNALS:
    // Sessions were opened or closed, changed state or the selection moved.
    void sessionsChanged();
};

} // namespace vorel
