#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <functional>
#include <memory>

namespace vorel::test {

// A server process and the loopback port it listens on.
struct ListeningPeer {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
};

// Starts the peer `launchFor(port)` describes on a free loopback port and
// returns once that very process listens there. When another process took
// the port first (the peer exits saying so), it tries again with a fresh
// one. Throws HarnessError with the log's tail when the peer does not come up.
ListeningPeer startListeningPeer(const PeerLog& log, const std::function<ProcessLaunch(int port)>& launchFor);

} // namespace vorel::test
