/*
 * Maps FreeRDP's error information code to an ended event, with a reason that tells a deliberate
 * end from a lost connection and, for ends made by the server, a translated sentence to show.
 */
#include "RemoteDesktop/RDPEngineEvent.h"

#include <QCoreApplication>

namespace vorel {

RDPEngineEvent RDPEngineEvent::endedWith(unsigned errorInfo)
{
    // Without a text the message stays empty, as for closedByUser and dropped.
    auto ended = [](RDPEndReason reason, const char* text = nullptr) {
        return RDPEngineEvent{RDPEngineState::ended, text ? QCoreApplication::translate("RDP", text) : QString(), reason};
    };
    switch (errorInfo) {
    case 0x0B: // disconnect by the remote user
    case 0x0C: // logoff by the remote user
        return ended(RDPEndReason::closedByUser);
    case 0x01: return ended(RDPEndReason::endedByServer, "An administrator disconnected the remote session.");
    case 0x02: return ended(RDPEndReason::endedByServer, "An administrator logged off the remote session.");
    case 0x03: return ended(RDPEndReason::endedByServer, "The remote session was disconnected because it was idle too long.");
    case 0x04: return ended(RDPEndReason::endedByServer, "The remote session was disconnected because signing in took too long.");
    case 0x05: return ended(RDPEndReason::endedByServer, "Another connection took over the remote session.");
    // Code 0 and codes not listed above land here, so an unknown ending counts as worth
    // reconnecting.
    default: return ended(RDPEndReason::dropped);
    }
}

} // namespace vorel
