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
// read or written. At most a fixed number of connections are served at once,
// so each must send its handshake, and every later request, within a time
// limit: otherwise a few connections that go quiet would lock every browser
// out. The limit covers only the wait for a frame, never the time a request
// spends waiting for the user. The connectors open a connection per message
// and close it after the reply, so no real peer ever meets it.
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
    // frameLimit: how long a connection may take to send its handshake, and
    // its next request after a reply.
    BridgeServer(std::string trustedPeer, Handler handler,
                 std::chrono::milliseconds frameLimit = std::chrono::seconds(10));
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
    const std::chrono::milliseconds m_frameLimit;
    int m_listenFd = -1;
    std::thread m_acceptThread;
    std::shared_ptr<BridgeWaits> m_waits;

    std::mutex m_connectionsMutex;
    std::condition_variable m_connectionsChanged;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace vorel
