/*
 * Echoes one loopback connection on a background thread and offers a matching client connect. The
 * constructor listens before it starts the thread, so a client can connect as soon as the object
 * exists. The destructor shuts the listener down to wake a thread still blocked in accept().
 */
#include "support/EchoServer.h"

#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace vorel::test {

EchoServer::EchoServer()
{
    listener_ = listenOnLoopback(port_);
    thread_ = std::thread([this] {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::vector<char> buffer(64 * 1024);
        for (;;) {
            const auto got = ::read(connection, buffer.data(), buffer.size());
            if (got <= 0) break;
            // A write may take only part of the data: if 600 of 1000 bytes go out, the next write
            // sends 400 from offset 600.
            for (ssize_t sent = 0; sent < got;) {
                const auto n = ::write(connection, buffer.data() + sent, static_cast<std::size_t>(got - sent));
                if (n <= 0) break;
                sent += n;
            }
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    });
}

EchoServer::~EchoServer()
{
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // With a client connected, this waits until that client ends its output or the connection
    // fails.
    thread_.join();
}

int connectLoopback(int port, std::chrono::seconds receiveTimeout)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Past this limit a read fails with EAGAIN; a limit of zero would mean waiting forever.
    const timeval limit{static_cast<time_t>(receiveTimeout.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace vorel::test
