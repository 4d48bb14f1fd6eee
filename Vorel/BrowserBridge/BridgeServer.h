#pragma once

#include "BrowserBridge/BridgeHandshake.h"
#include "BrowserBridge/BridgeWaits.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vorel {

// The bridge's socket server: one accept thread, one thread per admitted
// connection. Only a process of our own user running the installed
// native-messaging host is admitted; anyone else is closed before a byte is
// read or written. A connection must send its handshake within a time limit,
// and at most a fixed number are served at once.
class BridgeServer {
public:
    struct Handler {
        // A connection's handshake was accepted (connection thread).
        std::function<void(const BridgeHandshake&)> accepted;
        // The reply bytes for one request body (connection thread); waits go
        // through the request's BridgeWaits, which stopping the server or the
        // peer hanging up ends.
        std::function<QByteArray(const QByteArray& body, const BridgeHandshake&,
                                  const std::shared_ptr<BridgeWaits>& waits)>
            handle;
    };

    static constexpr int maxConnections = 8;

    // trustedPeer: the program file a peer must run (the installed host).
    // handshakeLimit: how long a new connection may take to send its handshake.
    BridgeServer(std::string trustedPeer, Handler handler,
                 std::chrono::milliseconds handshakeLimit = std::chrono::seconds(10));
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;
    ~BridgeServer();

    // Listens on path inside folder; an empty text when listening, else the
    // problem to show.
    QString start(const QString& folder, const QString& path);
    bool listening() const { return m_listenFd >= 0; }
    // Ends every connection (a request waiting for the main thread or the user
    // is answered with its refusal first) and joins every thread. Returns when
    // no thread of the server runs.
    void stop();

private:
    struct Connection;

    void acceptLoop();
    bool admitted(int fd) const;
    void serve(Connection& connection);
    QByteArray handleWatchingPeer(Connection& connection, const QByteArray& body, const BridgeHandshake& handshake);
    void reapFinished();

    const std::string m_trustedPeer;
    const Handler m_handler;
    const std::chrono::milliseconds m_handshakeLimit;
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::shared_ptr<BridgeWaits> m_waits;

    std::mutex m_connectionsMutex;
    std::condition_variable m_connectionsChanged;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace vorel
