#pragma once

#include "Channel.h"
#include "ChannelInitializer.h"
#include "ChannelOption.h"
#include "EventLoop.h"
#include "SocketAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vorel::net {

class EventLoopGroup;

// Makes local TCP listeners. The listener runs on one loop, accepted connections on the child loops (the
// same loop, or the group's loops in turn). SO_REUSEADDR is on unless turned off, so a port freed a moment
// ago can be bound again. bind() may be called from any thread; its future gives the listening channel,
// whose localAddress() tells the port when 0 was asked for. A bootstrap made from a group must not outlive it.
class ServerBootstrap {
public:
    explicit ServerBootstrap(std::shared_ptr<EventLoop> loop);
    explicit ServerBootstrap(EventLoopGroup& group);

    ServerBootstrap& reuseAddress(bool on);
    ServerBootstrap& backlog(int connections);
    ServerBootstrap& childChannelInitializer(ChannelInitializer initializer);
    template <class V>
    ServerBootstrap& childChannelOption(ChannelOption<V> option, V value)
    {
        childOptions_.push_back([option, value](Channel& channel) { channel.setOptionSync(option, value); });
        return *this;
    }

    // Fails with IOError (EADDRINUSE, ...) when the address cannot be bound.
    Future<std::shared_ptr<Channel>> bind(const SocketAddress& address) const;
    // `host` must be a numeric address ("127.0.0.1"); otherwise the future fails with SocketAddressError.
    Future<std::shared_ptr<Channel>> bind(std::string_view host, std::uint16_t port) const;

private:
    std::function<std::shared_ptr<EventLoop>()> nextLoop_;
    bool reuseAddress_ = true;
    int backlog_ = 256;
    ChannelInitializer childInitializer_;
    std::vector<std::function<void(Channel&)>> childOptions_;
};

} // namespace vorel::net
