/*
 * Runs one SFTP session over its own SSH connection. connect blocks its caller while the
 * connection, the channel, the subsystem and the version handshake come up in that order; send
 * then posts each request to the event loop, where the handler matches the reply to its promise by
 * id. The session and the closing flags are shared between calling threads under mutex_. Closing
 * is final: afterwards connect throws and send returns a failed future.
 */
#include "SFTP/SFTPClient.h"

#include "Net/ChannelHandlerContext.h"
#include "SFTP/SFTPChannelHandler.h"
#include "SFTP/SFTPError.h"
#include "SSH/HostKeyStore.h"
#include "SSH/SSHConnectionSetup.h"
#include "SSH/SSHCredentialSources.h"
#include "SSH/SignInWatcher.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Channels/WireSSHHandler.h"

#include <stdexcept>

namespace vorel {

SFTPClient::SFTPClient() : SFTPClient(HostKeyStore::shared()) {}

SFTPClient::SFTPClient(HostKeyStore& hostKeys)
    : group_(std::make_unique<net::EventLoopGroup>(1, "sftp")), loop_(group_->next()), hostKeys_(hostKeys)
{
}

SFTPClient::~SFTPClient()
{
    // Comes before the shutdown because the channels need their event loop to finish closing.
    close();
    group_->shutdown();
}

SFTPClient::Session SFTPClient::session() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

void SFTPClient::dropSession(const std::shared_ptr<net::Channel>& connection)
{
    std::lock_guard lock(mutex_);
    // After close() has emptied the session the pointers differ, and nothing is reset.
    if (session_.connection == connection) session_ = {};
}

void SFTPClient::connect(const SSHConnectParams& params, UserAuthDelegate::InteractivePassword prompt)
{
    {
        std::lock_guard lock(mutex_);
        if (isClosed_) throw SFTPError::notConnected();
    }
    // Must precede the cast to 16 bits below, which would turn 65558 into 22.
    if (!SSHConnectParams::isPort(params.port)) throw std::out_of_range(SSHConnectParams::portOutOfRangeMessage);
    auto keys = loadPrivateKeys(params.privateKeyPEM, params.tryDefaultKeys);
    auto userAuth = std::make_shared<UserAuthDelegate>(params.username, effectivePassword(params), std::move(keys),
                                                       std::move(prompt), nullptr, nullptr);
    // Channels the server opens are refused: a file-manager connection serves none.
    auto sshHandler = SSHConnectionSetup::clientHandler(
        SSHConnectionSetup::clientConfiguration(userAuth, params.host, params.port, hostKeys_));
    std::shared_ptr<net::ChannelHandler> keeper;
    if (auto cache = SSHConnectionSetup::cacheAcceptedPassword(params, userAuth))
        keeper = std::make_shared<SignInWatcher>(std::move(cache));

    auto bootstrap = SSHConnectionSetup::bootstrap(loop_, [sshHandler, keeper](net::Channel& channel) {
        channel.pipeline().addLast(sshHandler, "ssh");
        if (keeper) channel.pipeline().addLast(keeper, "password-keeper");
    }, false);
    auto connection = bootstrap.connect(params.host, static_cast<std::uint16_t>(params.port)).wait();
    {
        std::lock_guard lock(mutex_);
        // A close() during the blocking connect found no connection in session_ to end, so this
        // one has to be closed here.
        if (isClosed_) {
            connection->close(net::CloseMode::all, std::nullopt);
            throw SFTPError::notConnected();
        }
        session_.connection = connection;
    }

    auto handshake = loop_->makePromise<void>();
    auto handler = std::make_shared<SFTPChannelHandler>(handshake);
    auto opened = loop_->makePromise<std::shared_ptr<net::Channel>>();
    // Posted because the SSH handler works on the loop; this thread only waits for the promise.
    loop_->execute([sshHandler, handler, opened] {
        sshHandler->createChannel(
            opened, wiressh::SSHChannelType::session(),
            [handler](const std::shared_ptr<net::Channel>& channel, const wiressh::SSHChannelType& type) {
                if (!type.isSession()) return channel->eventLoop()->makeFailedFuture<void>(SFTPError::subsystemRefused());
                channel->pipeline().addLast(handler, "sftp");
                return channel->eventLoop()->makeSucceededFuture();
            });
    });

    try {
        auto channel = opened.future().wait();
        {
            std::lock_guard lock(mutex_);
            // Throwing here leads into the catch below, which closes the connection.
            if (isClosed_) throw SFTPError::notConnected();
            session_.channel = channel;
            session_.handler = handler;
        }
        // The request asks for a reply. A refusal reaches the handler, which fails the handshake
        // promise, so the last wait throws instead of hanging.
        channel->triggerUserOutboundEvent(wiressh::SSHChannelRequestEvent::SubsystemRequest("sftp", true)).wait();
        channel->writeAndFlush(SFTPRequestFrame::initialize());
        handshake.future().wait();
    } catch (...) {
        handshake.fail(std::current_exception());
        connection->close(net::CloseMode::all, std::nullopt);
        dropSession(connection);
        throw;
    }
}

net::Future<SFTPResponse> SFTPClient::send(SFTPPacketType type, SFTPRequestFrame::BodyWriter body)
{
    // The copy keeps channel and handler alive until the posted task has run, even if close()
    // empties session_ meanwhile.
    const auto current = session();
    bool closed;
    bool lost;
    {
        std::lock_guard lock(mutex_);
        closed = isClosed_;
        lost = lostBeforeClose_;
    }
    // A transfer between two requests when its dead connection is closed is
    // told what ended it.
    if (lost) return loop_->makeFailedFuture<SFTPResponse>(SFTPError::connectionLost());
    if (closed || !current.channel || !current.handler)
        return loop_->makeFailedFuture<SFTPResponse>(SFTPError::notConnected());

    auto promise = loop_->makePromise<SFTPResponse>();
    const bool queued = loop_->execute([this, current, promise, type, body = std::move(body)] {
        // Incremented only on the loop, so it needs no lock, and ids go out in ascending order
        // starting with 1.
        const std::uint32_t id = ++nextId_;
        // Registered before the write: a channel that is already gone fails it at once.
        current.handler->registerRequest(id, promise);
        current.channel->writeAndFlush(SFTPRequestFrame::make(type, id, body));
    });
    // A task the loop did not accept never runs, so nothing else would complete the promise and a
    // waiter would block forever.
    if (!queued) promise.fail(SFTPError::connectionLost());
    return promise.future();
}

SFTPResponse SFTPClient::request(SFTPPacketType type, const SFTPRequestFrame::BodyWriter& body)
{
    // Blocks until the loop delivers the reply; on the loop's own thread it would wait for itself.
    return send(type, body).wait();
}

net::Future<void> SFTPClient::ended() const
{
    if (const auto current = session(); current.channel) return current.channel->closeFuture();
    return loop_->makeSucceededFuture();
}

void SFTPClient::close()
{
    Session ending;
    {
        std::lock_guard lock(mutex_);
        // Has to be read before the exchange below empties the channel. An already completed close
        // future means the session ended before this call.
        if (!isClosed_ && session_.channel && session_.channel->closeFuture().isCompleted()) lostBeforeClose_ = true;
        isClosed_ = true;
        ending.channel = std::exchange(session_.channel, nullptr);
        ending.connection = std::exchange(session_.connection, nullptr);
    }
    // Closed after the lock is released, so anything this sets off can take mutex_ again. A
    // repeated close() finds both pointers null and does nothing here.
    if (ending.channel) ending.channel->close(net::CloseMode::all, std::nullopt);
    if (ending.connection) ending.connection->close(net::CloseMode::all, std::nullopt);
}

} // namespace vorel
