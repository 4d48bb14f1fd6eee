#pragma once

#include "Net/Channel.h"
#include "Net/EventLoopGroup.h"
#include "Net/Future.h"
#include "SFTP/SFTPRequestChannel.h"
#include "SSH/SSHConnectParams.h"
#include "SSH/UserAuthDelegate.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace vorel {

class HostKeyStore;
class SFTPChannelHandler;

// One SFTP version 3 session on an SSH connection of its own, straight to the
// server, on an event loop of its own. Connect it once, send requests (through
// SFTPFileOperations), close it; a closed client is never reused.
//
// connect and request block until the server answered: call them from a
// worker thread, never from the main thread or an event loop. send is the
// same request as a future. Any number of requests may be outstanding.
class SFTPClient final : public SFTPRequestChannel {
public:
    // Host keys are checked against `hostKeys` (the user's store by default).
    SFTPClient();
    explicit SFTPClient(HostKeyStore& hostKeys);
    ~SFTPClient() override;
    SFTPClient(const SFTPClient&) = delete;
    SFTPClient& operator=(const SFTPClient&) = delete;

    // Signs in with the parameters' keys and password, opens the "sftp"
    // subsystem and waits for the server's VERSION. `prompt` asks the user for
    // a password when the stored one is missing or refused; a typed password
    // goes into the password cache (when the parameters ask for it) only once
    // the server accepted it. Throws SFTPError::notConnected on a closed
    // client, the key reader's error for an unreadable explicit key, and the
    // connection's or SSH layer's error when something on the way fails.
    void connect(const SSHConnectParams& params, UserAuthDelegate::InteractivePassword prompt = nullptr);

    // One request and its reply. A STATUS reply is a reply, not an error.
    // Fails with SFTPError::notConnected before connect and after close, and
    // with the "Connection lost" status once the connection is gone.
    net::Future<SFTPResponse> send(SFTPPacketType type, SFTPRequestFrame::BodyWriter body);
    SFTPResponse request(SFTPPacketType type, const SFTPRequestFrame::BodyWriter& body) override;

    // Ends the session and its connection; requests still waiting fail, and
    // later ones fail as "Not connected.", or as "Connection lost" when the
    // session had already ended by itself. May be called at any time and from any thread.
    void close();

    // Completes once the connected session has ended, whoever ended it: close(),
    // the server, or the link beneath. Already complete when no session is up.
    net::Future<void> ended() const;

    // The loop the client's requests run on; futures of send() complete there.
    const std::shared_ptr<net::EventLoop>& eventLoop() const noexcept { return loop_; }

private:
    struct Session {
        std::shared_ptr<net::Channel> connection;
        std::shared_ptr<net::Channel> channel;
        std::shared_ptr<SFTPChannelHandler> handler;
    };

    Session session() const;
    void dropSession(const std::shared_ptr<net::Channel>& connection);

    std::unique_ptr<net::EventLoopGroup> group_;
    std::shared_ptr<net::EventLoop> loop_;
    HostKeyStore& hostKeys_;

    // Written by connect and close from any thread.
    mutable std::mutex mutex_;
    Session session_;
    bool isClosed_ = false;
    // The session had ended by itself when close() came.
    bool lostBeforeClose_ = false;

    // Touched only on the loop.
    std::uint32_t nextId_ = 0;
};

} // namespace vorel
