#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace vorel::test {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's pick for
// port 0). Another process may take it before the peer binds it, so fixtures
// retry with a fresh port when their peer reports the address in use.
int freeLoopbackPort();

// A port on 127.0.0.1 held bound, not listening, for as long as this lives:
// connecting to it is refused, and no other peer is given it meanwhile. It is
// bound with SO_REUSEADDR, so a program under test that wrongly listens there
// (with SO_REUSEADDR, as servers do) still can, and is seen.
class ReservedLoopbackPort {
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort();
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A socket listening on 127.0.0.1 at a port the kernel picks, written to
// `port`. The caller owns the returned descriptor.
int listenOnLoopback(int& port, int backlog = 4);

// True once process `pid` itself holds a socket listening on 127.0.0.1:`port`
// (read from /proc, so another process that grabbed the port does not count).
bool listeningOn(pid_t pid, int port);

// Connects to 127.0.0.1:`port` and returns the first line the peer sends,
// without its line ending ("" when the peer closes or stays silent).
std::string readIdentificationLine(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace vorel::test
