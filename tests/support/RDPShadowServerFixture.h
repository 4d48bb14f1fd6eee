#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"
#include "support/XvfbDisplay.h"

#include <memory>
#include <string>

namespace vorel::test {

// FreeRDP's shadow server sharing an Xvfb display over RDP on loopback,
// without sign-in (any user name and password work). It makes its own
// certificate under its private HOME on first start and keeps it across
// restarts, unless a restart asks for a new one.
class RDPShadowServerFixture {
public:
    explicit RDPShadowServerFixture(int width = 1024, int height = 768);
    ~RDPShadowServerFixture();
    RDPShadowServerFixture(const RDPShadowServerFixture&) = delete;
    RDPShadowServerFixture& operator=(const RDPShadowServerFixture&) = delete;

    int port() const { return port_; }
    const XvfbDisplay& display() const { return *display_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    // Ends the server at once (SIGKILL), as a crash or a lost network would.
    void kill();
    // Starts it again on the same port, with a fresh certificate if asked.
    void start(bool newCertificate = false);
    std::string log() const { return log_.text(); }

private:
    std::string directory_;
    std::string home_;
    PeerLog log_;
    std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

} // namespace vorel::test
