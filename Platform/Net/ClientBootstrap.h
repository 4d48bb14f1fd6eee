#pragma once

#include "Channel.h"
#include "ChannelInitializer.h"
#include "ChannelOption.h"
#include "EventLoop.h"
#include "SocketAddress.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorel::net {

class EventLoopGroup;

// Makes outgoing TCP connections: resolves the host, tries its addresses in order within one overall time
// limit, applies the channel options and runs the initializer before the channel becomes active.
//
// The future fails with ConnectError (the name did not resolve, or every address failed, each with its
// IOError such as ECONNREFUSED), ChannelError::connectTimeout, or the initializer's own error. TCP_NODELAY
// is on unless an option says otherwise. A bootstrap is a reusable recipe; connect() may be called from
// any thread. A bootstrap made from a group must not outlive it.
class ClientBootstrap {
public:
    explicit ClientBootstrap(std::shared_ptr<EventLoop> loop);
    explicit ClientBootstrap(EventLoopGroup& group);

    // Default 10 seconds.
    ClientBootstrap& connectTimeout(std::chrono::nanoseconds timeout);
    ClientBootstrap& channelInitializer(ChannelInitializer initializer);
    template <class V>
    ClientBootstrap& channelOption(ChannelOption<V> option, V value)
    {
        options_.push_back([option, value](Channel& channel) { channel.setOptionSync(option, value); });
        return *this;
    }

    Future<std::shared_ptr<Channel>> connect(std::string host, std::uint16_t port) const;
    Future<std::shared_ptr<Channel>> connect(const SocketAddress& address) const;

    // Sets one option on a new channel, on its loop.
    using OptionSetter = std::function<void(Channel&)>;

private:
    std::function<std::shared_ptr<EventLoop>()> nextLoop_;
    std::chrono::nanoseconds timeout_ = std::chrono::seconds(10);
    ChannelInitializer initializer_;
    std::vector<OptionSetter> options_;
};

} // namespace vorel::net
