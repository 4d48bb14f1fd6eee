#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <memory>
#include <string>

namespace vorel::test {

// How the relay's link misbehaves.
struct TcpRelayOptions {
    int delayMs = 0;     // every byte arrives this late, both ways
    int bytesPerSecond = 0; // client-to-server bytes drip at this rate (0: no limit)
    long long cutAfterBytes = -1; // cut every connection once this many client-to-server bytes went through
};

// A TCP relay on 127.0.0.1 (tests/support/tcp_relay.py) in front of a real
// server on `targetPort`: a long, slow or breaking link between a client and
// the server, for tests of what a client does when its link fails.
class TcpRelay {
public:
    TcpRelay(int targetPort, const TcpRelayOptions& options);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    // Resets every connection at once and refuses new ones until reopen().
    void cut();
    void reopen();
    // True once a cut happened (by cut() or by cutAfterBytes).
    bool wasCut() const;
    std::string log() const { return log_.text(); }

private:
    std::string directory_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace vorel::test
