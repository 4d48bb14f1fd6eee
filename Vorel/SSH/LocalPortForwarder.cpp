#include "SSH/LocalPortForwarder.h"

#include "Net/ChannelEvent.h"
#include "Net/ChannelHandler.h"
#include "Net/ChannelHandlerContext.h"
#include "Net/ChannelOption.h"
#include "Net/ServerBootstrap.h"
#include "SSH/SSHChannelDataUnwrapper.h"
#include "WireSSH/Channels/SSHChannelType.h"
#include "WireSSH/Channels/WireSSHHandler.h"
#include "WireSSH/Wire/SSHSocketAddress.h"

namespace vorel {

namespace {

// One side of a relay: what this channel reads goes to the peer channel, and
// the next read waits until the peer has taken it.
class RelayHandler final : public net::ChannelHandler {
public:
    void setPeer(const std::shared_ptr<net::Channel>& peer) { peer_ = peer; }

    void channelRead(net::ChannelHandlerContext& context, std::any message) override
    {
        auto peer = peer_.lock();
        auto* bytes = std::any_cast<net::ByteBuffer>(&message);
        if (!peer || !bytes) return;
        // The write may finish after this channel is gone, so the callback holds it weakly instead
        // of keeping it alive until then.
        std::weak_ptr<net::Channel> self = context.channel();
        // With autoRead off, this completion is the whole flow control: success asks for the next
        // chunk, failure closes the reading side. Calling read right after the write instead would
        // let chunks pile up at a slow peer.
        peer->writeAndFlush(std::move(*bytes)).whenComplete([self](const net::Result<void>& written) {
            auto channel = self.lock();
            if (!channel) return;
            if (written.isFailure())
                channel->close(net::CloseMode::all, std::nullopt);
            else
                channel->read();
        });
    }

    void userInboundEventTriggered(net::ChannelHandlerContext& context, std::any event) override
    {
        if (const auto* channelEvent = std::any_cast<net::ChannelEvent>(&event);
            channelEvent && *channelEvent == net::ChannelEvent::inputClosed) {
            // The other direction may still carry data, so end of input closes only the peer's
            // output. This channel closes fully when both flags are set, whichever of the two
            // events comes second.
            inputClosed_ = true;
            if (auto peer = peer_.lock()) peer->close(net::CloseMode::output, std::nullopt);
            if (outputClosed_) context.close(net::CloseMode::all);
            return;
        }
        if (const auto* channelEvent = std::any_cast<net::ChannelEvent>(&event);
            channelEvent && *channelEvent == net::ChannelEvent::outputClosed) {
            outputClosed_ = true;
            if (inputClosed_) context.close(net::CloseMode::all);
            return;
        }
        context.fireUserInboundEventTriggered(std::move(event));
    }

    // Data this side read before it ended may still be queued on the peer:
    // end the peer's output after it instead of dropping it.
    void channelInactive(net::ChannelHandlerContext& context) override
    {
        if (auto peer = peer_.lock(); peer && peer->isActive()) peer->close(net::CloseMode::output, std::nullopt);
        context.fireChannelInactive();
    }

    void errorCaught(net::ChannelHandlerContext& context, std::exception_ptr) override
    {
        // The peer is not touched here; its output is ended by channelInactive when this channel
        // goes down.
        context.close(net::CloseMode::all);
    }

private:
    // Weak because each pipeline holds its relay: strong pointers both ways would tie the two
    // channels into a cycle that keeps both alive.
    std::weak_ptr<net::Channel> peer_;
    bool inputClosed_ = false;
    bool outputClosed_ = false;
};

// On an accepted local socket: opens the channel to the target once active.
class LocalSideHandler final : public net::ChannelHandler {
public:
    LocalSideHandler(std::weak_ptr<wiressh::WireSSHHandler> connection, std::string host, int port)
        : connection_(std::move(connection)), host_(std::move(host)), port_(port)
    {
    }

    void channelActive(net::ChannelHandlerContext& context) override
    {
        context.fireChannelActive();
        auto local = context.channel();
        auto connection = connection_.lock();
        if (!connection) {
            local->close(net::CloseMode::all, std::nullopt);
            return;
        }
        auto localRelay = relay_;
        auto remoteRelay = std::make_shared<RelayHandler>();
        auto promise = local->eventLoop()->makePromise<std::shared_ptr<net::Channel>>();
        std::weak_ptr<net::Channel> weakLocal = local;
        // Settles each outcome of the open, including an exception caught further down. It
        // captures the relay itself and the socket weakly, so it does not depend on this handler
        // still existing.
        promise.future().whenComplete([weakLocal, localRelay](const net::Result<std::shared_ptr<net::Channel>>& opened) {
            auto local = weakLocal.lock();
            if (!local) {
                // The socket went away during the open, so the new channel has nobody to serve and
                // is closed instead of lingering on the SSH connection.
                if (opened.isSuccess()) opened.value()->close(net::CloseMode::all, std::nullopt);
                return;
            }
            if (opened.isFailure()) {
                local->close(net::CloseMode::all, std::nullopt);
                return;
            }
            // Must come before the reads below, because channelRead drops data while it has no
            // peer.
            localRelay->setPeer(opened.value());
            // The channel object can outlive its connection. If the client hung up during the
            // open, channelInactive may have run before the peer was set and had nothing to close,
            // so the SSH channel is closed here.
            if (!local->isActive()) {
                opened.value()->close(net::CloseMode::all, std::nullopt);
                return;
            }
            // Neither side reads by itself, so both directions need this first push; afterwards
            // each relay keeps its own going.
            local->read();
            opened.value()->read();
        });
        try {
            auto type = wiressh::SSHChannelType::directTCPIP(wiressh::SSHChannelType::DirectTCPIP(
                host_, port_, wiressh::SSHSocketAddress::make("127.0.0.1", originatorPort(*local))));
            connection->createChannel(
                promise, std::move(type),
                [remoteRelay, weakLocal](const std::shared_ptr<net::Channel>& channel, const wiressh::SSHChannelType&) {
                    // Reading stays off until the open callback starts it, and half closure lets
                    // the relay pass on an end of input while the other direction goes on.
                    channel->setOptionSync(net::ChannelOptions::autoRead, false);
                    channel->setOptionSync(net::ChannelOptions::allowRemoteHalfClosure, true);
                    remoteRelay->setPeer(weakLocal.lock());
                    // The unwrapper stands before the relay, which forwards only a plain
                    // ByteBuffer and drops other message types.
                    channel->pipeline().addLast(std::make_shared<SSHChannelDataUnwrapper>(), "unwrapper");
                    channel->pipeline().addLast(remoteRelay, "relay");
                    return channel->eventLoop()->makeSucceededFuture();
                });
        } catch (...) {
            // Turns a throw into a failed promise, so the callback above closes the local socket
            // as for a refused open.
            promise.fail(std::current_exception());
        }
    }

    std::shared_ptr<RelayHandler> relay() const { return relay_; }

private:
    // The forward's own listening port names where the connection came in,
    // whatever ephemeral port the local client used.
    static std::uint16_t originatorPort(const net::Channel& channel)
    {
        // With the listener on 8080 and a client on port 51000 this gives 8080; it gives 0 when
        // the socket reports no address.
        const auto address = channel.localAddress();
        return address ? address->port() : 0;
    }

    std::weak_ptr<wiressh::WireSSHHandler> connection_;
    std::string host_;
    int port_;
    // Created with the handler because listen puts it in the pipeline and channelActive later sets
    // its peer; both must use the same object.
    std::shared_ptr<RelayHandler> relay_ = std::make_shared<RelayHandler>();
};

} // namespace

net::Future<std::shared_ptr<net::Channel>> LocalPortForwarder::listen(const std::shared_ptr<net::EventLoop>& loop,
                                                                      std::weak_ptr<wiressh::WireSSHHandler> connection,
                                                                      int localPort, std::string targetHost,
                                                                      int targetPort)
{
    // Checked before the cast below, which would wrap 65536 to 0. Port 0 itself passes and lets
    // the system pick a free port.
    if (localPort < 0 || localPort > 65535)
        return loop->makeFailedFuture<std::shared_ptr<net::Channel>>(std::out_of_range("local port out of range"));
    net::ServerBootstrap bootstrap(loop);
    // Without this, client bytes could reach the relay before the SSH channel is open, when it has
    // no peer to give them to.
    bootstrap.childChannelOption(net::ChannelOptions::autoRead, false)
        .childChannelOption(net::ChannelOptions::allowRemoteHalfClosure, true)
        .childChannelInitializer([connection, targetHost, targetPort](const std::shared_ptr<net::Channel>& channel) {
            auto side = std::make_shared<LocalSideHandler>(connection, targetHost, targetPort);
            channel->pipeline().addLast(side, "forward");
            channel->pipeline().addLast(side->relay(), "relay");
            return channel->eventLoop()->makeSucceededFuture();
        });
    return bootstrap.bind("127.0.0.1", static_cast<std::uint16_t>(localPort));
}

} // namespace vorel
