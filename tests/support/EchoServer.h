#pragma once

#include <chrono>
#include <thread>

namespace vorel::test {

// A blocking echo server on 127.0.0.1 for one connection, on a thread of its
// own: echoes until end of input, then ends its own output and closes.
class EchoServer {
public:
    EchoServer();
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// Connects to 127.0.0.1:`port`; -1 when refused. Reads on the socket give up
// after `receiveTimeout`, so a test that waits for data that never comes fails
// instead of hanging.
int connectLoopback(int port, std::chrono::seconds receiveTimeout = std::chrono::seconds(10));

} // namespace vorel::test
