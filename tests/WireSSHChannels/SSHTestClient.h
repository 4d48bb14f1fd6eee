#pragma once

#include "Net/Channel.h"
#include "Net/ChannelHandler.h"
#include "Net/EventLoop.h"
#include "Net/EventLoopGroup.h"
#include "WireSSH/Channels/SSHChannelData.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Channels/SSHChannelType.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/WireSSHHandler.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationOffer.h"
#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace wiressh::test {

using namespace std::chrono_literals;

// SHA-256 over data fed in pieces, as lowercase hex.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, std::size_t size);
    std::string hexDigest();

private:
    void* context_;
};

// Offers each offer once, in order, skipping those whose method the server no longer accepts.
class OfferingDelegate final : public WireSSHClientUserAuthenticationDelegate {
public:
    OfferingDelegate(std::string user, std::vector<WireSSHUserAuthenticationOffer::Offer> offers);
    void nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods available,
                                SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise) override;

private:
    std::string user_;
    std::deque<WireSSHUserAuthenticationOffer::Offer> offers_;
};

// Accepts every host key and keeps the last one it saw.
class AcceptingHostKeyDelegate final : public WireSSHClientServerAuthenticationDelegate {
public:
    void validateHostKey(const WireSSHPublicKey& hostKey, SSHPromise<void> promise) override;
    std::optional<WireSSHPublicKey> lastKey() const;

private:
    mutable std::mutex mutex_;
    std::optional<WireSSHPublicKey> lastKey_;
};

// Something a handler records, readable from the test thread.
class Recorder {
public:
    // Waits until `condition` holds (checked under the lock); false on time-out.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s);

protected:
    void changed(const std::function<void()>& update);
    // Recursive, so conditions given to waitFor may use the locking accessors.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any condition_;
};

// Behind the connection's handler: errors and user events of the connection.
class ConnectionRecorder final : public vorel::net::ChannelHandler, public Recorder {
public:
    void channelActive(vorel::net::ChannelHandlerContext& context) override;
    void userInboundEventTriggered(vorel::net::ChannelHandlerContext& context, std::any event) override;
    void errorCaught(vorel::net::ChannelHandlerContext& context, std::exception_ptr error) override;
    void handlerRemoved(vorel::net::ChannelHandlerContext& context) override;

    std::vector<std::string> errorList() const;

    bool authenticated = false;
    bool removed = false;
    int activeEvents = 0;
    std::vector<std::string> banners;
    std::vector<std::string> errors;
};

// In a child channel's pipeline: everything the channel delivers.
class ChannelRecorder final : public vorel::net::ChannelHandler, public Recorder {
public:
    // With `hashOnly`, ordinary data is hashed and counted instead of kept.
    explicit ChannelRecorder(bool hashOnly = false) : hashOnly_(hashOnly) {}

    void channelRead(vorel::net::ChannelHandlerContext& context, std::any message) override;
    void userInboundEventTriggered(vorel::net::ChannelHandlerContext& context, std::any event) override;
    void errorCaught(vorel::net::ChannelHandlerContext& context, std::exception_ptr error) override;
    void channelInactive(vorel::net::ChannelHandlerContext& context) override;

    std::string output() const;
    std::string errorOutput() const;
    bool isInactive() const;
    std::optional<std::int64_t> exitStatus() const;
    std::optional<SSHChannelRequestEvent::ExitSignal> exitSignal() const;
    std::vector<std::string> errors() const;
    std::uint64_t receivedBytes() const;
    std::string outputDigest();
    bool waitUntilInactive(std::chrono::milliseconds timeout = 20s);

private:
    bool hashOnly_;
    std::string output_;
    std::string errorOutput_;
    Sha256 hash_;
    std::uint64_t received_ = 0;
    bool inactive_ = false;
    bool inputClosed_ = false;
    int successes_ = 0;
    int failures_ = 0;
    std::optional<std::int64_t> exitStatus_;
    std::optional<SSHChannelRequestEvent::ExitSignal> exitSignal_;
    std::vector<std::string> errors_;

public:
    bool inputClosed() const;
    int successes() const;
    int failures() const;
};

// One client connection through the library to a server on loopback, on an event loop of its own.
class SSHTestClient {
public:
    SSHTestClient(const std::string& host, int port, SSHClientConfiguration configuration,
                  std::function<void(vorel::net::Channel&)> beforeHandler = {},
                  std::optional<SSHChildChannelInitializer> inboundChannelInitializer = std::nullopt,
                  std::function<void(WireSSHHandler&)> configureHandler = {});
    ~SSHTestClient();

    // True once user authentication succeeded; false when the connection failed or time ran out.
    bool waitForAuthentication(std::chrono::milliseconds timeout = 30s);
    std::string firstError() const;
    const std::shared_ptr<ConnectionRecorder>& recorder() const { return recorder_; }

    // A future of the channel, created on the connection's loop (queued until the connection is ready).
    vorel::net::Future<std::shared_ptr<vorel::net::Channel>> openChannel(SSHChannelType type,
                                                                          std::shared_ptr<ChannelRecorder> recorder);
    // Opens a session channel and runs `command` in it; fails the test when it cannot.
    std::shared_ptr<vorel::net::Channel> exec(const std::string& command, std::shared_ptr<ChannelRecorder> recorder);

    template <class F>
    auto onLoop(F f)
    {
        return loop_->submit(std::move(f)).wait();
    }

    const std::shared_ptr<vorel::net::EventLoop>& loop() const { return loop_; }
    const std::shared_ptr<WireSSHHandler>& handler() const { return handler_; }
    const std::shared_ptr<vorel::net::Channel>& connection() const { return connection_; }
    const std::shared_ptr<AcceptingHostKeyDelegate>& hostKeys() const { return hostKeys_; }

private:
    std::unique_ptr<vorel::net::EventLoopGroup> group_;
    std::shared_ptr<vorel::net::EventLoop> loop_;
    std::shared_ptr<WireSSHHandler> handler_;
    std::shared_ptr<ConnectionRecorder> recorder_;
    std::shared_ptr<AcceptingHostKeyDelegate> hostKeys_;
    std::shared_ptr<vorel::net::Channel> connection_;
};

// A client configuration that accepts any host key and offers `offers` as `user`.
SSHClientConfiguration clientConfiguration(const std::string& user,
                                           std::vector<WireSSHUserAuthenticationOffer::Offer> offers,
                                           std::shared_ptr<AcceptingHostKeyDelegate> hostKeys = nullptr);

// Describes an error for assertions: a WireSSHError's description, a channel error's text, ...
std::string describe(const std::exception_ptr& error);

} // namespace wiressh::test
