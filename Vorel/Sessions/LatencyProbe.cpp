/*
 * Times how long a host takes to be looked up and to accept a TCP connection, once on construction
 * and then on a repeating timer. A probe runs as a job on the global thread pool, which does the
 * blocking look-up, tries the addresses in turn and posts the outcome to the main thread. The job
 * works on copies of the host and port and holds a guarded pointer to the object, tested on the
 * main thread just before the report.
 */
#include "Sessions/LatencyProbe.h"

#include "Core/MainThread.h"
#include "Core/PooledWork.h"

#include <QPointer>
#include <QThreadPool>

#include <cerrno>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel {

namespace {

constexpr int latencyIntervalMs = 10000;
constexpr int latencyConnectTimeoutMs = 3000;

// One TCP connect to the address, given up after the time-out.
bool connectsWithin(const addrinfo& address, int timeoutMs)
{
    // Non-blocking, so that poll() below bounds the wait and not the kernel's own, much longer
    // connect time-out.
    const int fd = ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int rc = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd watch {fd, POLLOUT, 0};
        if (::poll(&watch, 1, timeoutMs) == 1) {
            // A writable socket only means that the connect has ended; SO_ERROR tells whether it
            // succeeded, so a refused port is not taken for a fast server.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            rc = error == 0 ? 0 : -1;
        } else {
            rc = -1;
        }
    }
    ::close(fd);
    return rc == 0;
}

} // namespace

LatencyProbe::LatencyProbe(const QString& host, quint16 port, Report report)
    : host_(host.toUtf8())
    , port_(QByteArray::number(port))
    , report_(std::move(report))
{
    timer_.setInterval(latencyIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { probe(); });
    timer_.start();
    probe();
}

int LatencyProbe::latencyMilliseconds(std::chrono::nanoseconds elapsed)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::optional<int> LatencyProbe::firstConnectLatency(const addrinfo* addresses, std::chrono::nanoseconds lookup)
{
    // Tried in order, as the connection itself tries them; the time spent on
    // addresses that failed is not the server's latency.
    for (const addrinfo* address = addresses; address; address = address->ai_next) {
        // Taken anew for each address: with a look-up of 12.4 ms, a first address silent for 3 s
        // and a second that accepts in 20.9 ms, the result is 33.
        const auto start = std::chrono::steady_clock::now();
        if (connectsWithin(*address, latencyConnectTimeoutMs))
            return latencyMilliseconds(lookup + (std::chrono::steady_clock::now() - start));
    }
    return std::nullopt;
}

void LatencyProbe::probe()
{
    const QByteArray host = host_;
    const QByteArray port = port_;
    QPointer<LatencyProbe> self(this);
    startPooled(*QThreadPool::globalInstance(), [self, host, port] {
        const auto start = std::chrono::steady_clock::now();
        addrinfo hints {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* addresses = nullptr;
        if (getaddrinfo(host.constData(), port.constData(), &hints, &addresses) != 0 || !addresses) {
            if (addresses) freeaddrinfo(addresses);
            return; // the last value stays
        }
        // Empty when no address accepted, and still reported, unlike a failed look-up.
        const std::optional<int> result = firstConnectLatency(addresses, std::chrono::steady_clock::now() - start);
        freeaddrinfo(addresses);
        runOnMainThread([self, result] {
            // A probe that finishes after the probe was stopped (the session
            // disconnected or ended) changes nothing.
            if (self) self->report_(result);
        });
    });
}

} // namespace vorel
