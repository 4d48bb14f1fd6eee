#include "BrowserBridge/BridgeServer.h"

#include "BrowserBridge/BridgeListener.h"
#include "BrowserBridge/PeerHangupWatch.h"
#include "BrowserLink/FrameIO.h"
#include "BrowserLink/ProcessIdentity.h"
#include "Core/Log.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel {

struct BridgeServer::Connection {
    int fd = -1;
    std::thread thread;
    bool finished = false; // guarded by m_connectionsMutex
    // The waits of the request being answered, if any; guarded by m_connectionsMutex.
    std::shared_ptr<BridgeWaits> requestWaits;
};

BridgeServer::BridgeServer(std::string trustedPeer, Handler handler, std::chrono::milliseconds frameLimit)
    : m_trustedPeer(canonicalPath(trustedPeer).value_or(std::move(trustedPeer)))
    , m_handler(std::move(handler))
    , m_frameLimit(frameLimit)
{
    ignoreBrokenPipes();
}

BridgeServer::~BridgeServer()
{
    stop();
}

QString BridgeServer::start(const QString& folder, const QString& path)
{
    if (listening()) return {};
    const BridgeListener::Result result = BridgeListener::open(folder, path);
    if (result.fd < 0) return result.problem;
    m_listenFd = result.fd;
    m_waits = std::make_shared<BridgeWaits>();
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return {};
}

void BridgeServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors for now: let connections finish, then go on.
                pollfd item{m_listenFd, 0, 0};
                ::poll(&item, 1, 100);
                const std::lock_guard lock(m_waits->mutex());
                if (m_waits->stopping()) return;
                continue;
            }
            return; // the listener was shut down
        }
        if (!admitted(fd)) {
            log::write(log::Tag::browserBridge, QStringLiteral("imzası tanınmayan süreç reddedildi"));
            ::close(fd);
            continue;
        }
        const std::lock_guard lock(m_connectionsMutex);
        reapFinished();
        if (m_connections.size() >= static_cast<std::size_t>(maxConnections)) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection& served = *connection;
        m_connections.push_back(std::move(connection));
        served.thread = std::thread([this, &served] { serve(served); });
    }
}

bool BridgeServer::admitted(int fd) const
{
    const std::optional<PeerCredentials> peer = peerCredentials(fd);
    if (!peer || peer->uid != ::getuid()) return false;
    const std::optional<std::string> executable = executableOf(peer->pid);
    return executable && *executable == m_trustedPeer;
}

void BridgeServer::serve(Connection& connection)
{
    const auto finish = [&] {
        // The peer learns at once that nothing more comes; the descriptor is
        // closed when the thread is joined.
        ::shutdown(connection.fd, SHUT_RDWR);
        {
            const std::lock_guard lock(m_connectionsMutex);
            connection.finished = true;
        }
        m_connectionsChanged.notify_all();
    };
    const std::optional<std::string> first
        = readFrame(connection.fd, maxFrameLength, BridgeWaits::Clock::now() + m_frameLimit);
    const std::optional<BridgeHandshake> handshake
        = first ? BridgeHandshake::parse(QByteArray::fromStdString(*first)) : std::nullopt;
    if (!handshake) {
        log::write(log::Tag::browserBridge, QStringLiteral("el sıkışma yok, bağlantı kapatıldı"));
        finish();
        return;
    }
    if (m_handler.accepted) m_handler.accepted(*handshake);
    for (;;) {
        const std::optional<std::string> body
            = readFrame(connection.fd, maxFrameLength, BridgeWaits::Clock::now() + m_frameLimit);
        if (!body) break;
        const QByteArray reply = handleWatchingPeer(connection, QByteArray::fromStdString(*body), *handshake);
        if (reply.isEmpty() || !writeAll(connection.fd, encodeFrame(reply.toStdString()))) break;
        const std::lock_guard lock(m_waits->mutex());
        if (m_waits->stopping()) break;
    }
    finish();
}

QByteArray BridgeServer::handleWatchingPeer(Connection& connection, const QByteArray& body,
                                            const BridgeHandshake& handshake)
{
    // The request's own waits: stopping the server ends them, and so does the
    // peer hanging up, so a prompt nobody waits for any more is withdrawn
    // instead of staying up for its whole time limit.
    const auto waits = std::make_shared<BridgeWaits>();
    {
        const std::lock_guard lock(m_connectionsMutex);
        connection.requestWaits = waits;
    }
    {
        // stop() marks the server before it stops the requests it finds.
        const std::lock_guard lock(m_waits->mutex());
        if (m_waits->stopping()) waits->stop();
    }
    QByteArray reply;
    {
        const PeerHangupWatch watch(connection.fd, [waits] { waits->stop(); });
        reply = m_handler.handle(body, handshake, waits);
    }
    const std::lock_guard lock(m_connectionsMutex);
    connection.requestWaits.reset();
    return reply;
}

void BridgeServer::reapFinished()
{
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (!(*it)->finished) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        ::close((*it)->fd);
        it = m_connections.erase(it);
    }
}

void BridgeServer::stop()
{
    if (m_listenFd < 0) return;
    m_waits->stop();
    // close() alone does not wake a thread blocked in accept or read on Linux;
    // shutdown() does.
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listenFd);
    m_listenFd = -1;

    std::unique_lock lock(m_connectionsMutex);
    for (const auto& connection : m_connections)
        if (connection->requestWaits) connection->requestWaits->stop();
    // Reads end at once; a request that was waiting writes its refusal first.
    for (const auto& connection : m_connections) ::shutdown(connection->fd, SHUT_RD);
    const auto allFinished = [&] {
        for (const auto& connection : m_connections)
            if (!connection->finished) return false;
        return true;
    };
    // A peer that stopped reading would hold a writer forever: after a short
    // grace the sockets are cut both ways.
    if (!m_connectionsChanged.wait_for(lock, std::chrono::seconds(2), allFinished))
        for (const auto& connection : m_connections) ::shutdown(connection->fd, SHUT_RDWR);
    std::list<std::unique_ptr<Connection>> connections = std::move(m_connections);
    m_connections.clear();
    lock.unlock();
    for (const auto& connection : connections) {
        connection->thread.join();
        ::close(connection->fd);
    }
}

} // namespace vorel
