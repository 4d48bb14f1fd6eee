#pragma once

#include <QString>

namespace vorel {

// The engine's state codes and how a session ended.
enum class RDPEngineState { connecting = 1, connected = 2, failed = 3, ended = 4 };

enum class RDPEndReason {
    dropped,        // the connection was lost or FreeRDP gave up: worth reconnecting
    closedByUser,   // the remote user signed out or disconnected
    endedByServer,  // the server ended it on purpose (administrator, time-out, another connection)
};

struct RDPEngineEvent {
    RDPEngineState state = RDPEngineState::connecting;
    // The failure text of `failed`, or the server's sentence of `endedByServer`.
    QString message;
    RDPEndReason reason = RDPEndReason::dropped;

    // How a session that had connected ended, from FreeRDP's error
    // information: a disconnect or logoff by the remote user, one the
    // server made on purpose (with its sentence), or a drop.
    static RDPEngineEvent endedWith(unsigned errorInfo);
};

} // namespace vorel
