/*
 * Collects listener settings and turns them into a bound ServerSocketChannel. Both constructors
 * boil down to a function that gives the next loop: bind() calls it once for the listener and
 * passes it on for the accepted connections. The settings are copied at that point, so later
 * setter calls leave existing listeners unchanged.
 */
#include "ServerBootstrap.h"

#include "EventLoopGroup.h"
#include "ServerSocketChannel.h"

namespace vorel::net {

ServerBootstrap::ServerBootstrap(std::shared_ptr<EventLoop> loop) : nextLoop_([loop] { return loop; }) {}

ServerBootstrap::ServerBootstrap(EventLoopGroup& group) : nextLoop_([&group] { return group.next(); }) {}

ServerBootstrap& ServerBootstrap::reuseAddress(bool on)
{
    reuseAddress_ = on;
    return *this;
}

ServerBootstrap& ServerBootstrap::backlog(int connections)
{
    backlog_ = connections;
    return *this;
}

ServerBootstrap& ServerBootstrap::childChannelInitializer(ChannelInitializer initializer)
{
    childInitializer_ = std::move(initializer);
    return *this;
}

Future<std::shared_ptr<Channel>> ServerBootstrap::bind(const SocketAddress& address) const
{
    auto loop = nextLoop_();
    auto channel = std::make_shared<ServerSocketChannel>(loop, nextLoop_, childInitializer_, childOptions_);
    return loop->submit([channel, address, reuse = reuseAddress_, backlog = backlog_]() -> std::shared_ptr<Channel> {
        try {
            channel->bindAndListen(address, reuse, backlog);
        } catch (...) {
            // When a later step such as bind fails, the socket is already open; close it, then let
            // the first error reach the caller.
            channel->close(CloseMode::all, std::nullopt);
            throw;
        }
        return channel;
    });
}

Future<std::shared_ptr<Channel>> ServerBootstrap::bind(std::string_view host, std::uint16_t port) const
{
    auto address = SocketAddress::parseIP(host, port);
    // No name lookup happens here, and no channel is made for a bad address.
    if (!address) return nextLoop_()->makeFailedFuture<std::shared_ptr<Channel>>(SocketAddressError(host));
    return bind(*address);
}

} // namespace vorel::net
