#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <memory>
#include <string>

namespace vorel::test {

// Our small RDP server (rdp_test_server/) on loopback with a certificate of
// its own: it reports what a client does with the clipboard and display
// control as event lines, and takes commands.
class RDPTestServerFixture {
public:
    RDPTestServerFixture();
    ~RDPTestServerFixture();
    RDPTestServerFixture(const RDPTestServerFixture&) = delete;
    RDPTestServerFixture& operator=(const RDPTestServerFixture&) = delete;

    int port() const { return port_; }
    void command(const std::string& line);
    // Every event line so far.
    std::string events() const { return log_.text(); }
    int count(const std::string& text) const;

private:
    std::string directory_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    int fifo_ = -1;
};

// Hex of UTF-16LE bytes of a text, as the server's events and commands carry it.
std::string utf16Hex(const std::u16string& text, bool terminator);

} // namespace vorel::test
