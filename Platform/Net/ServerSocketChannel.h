#pragma once

#include "Channel.h"
#include "ChannelInitializer.h"

#include <asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace vorel::net {

// A listening TCP socket as a channel. Each accepted connection becomes a SocketChannel on a loop of the
// child loop source, is set up by the child initializer and then made active; when the initializer fails,
// the accepted connection is closed. Accept errors reach this channel's pipeline as errorCaught and
// accepting goes on. Closing stops listening; connections already accepted live on.
class ServerSocketChannel final : public Channel {
public:
    using LoopSource = std::function<std::shared_ptr<EventLoop>()>;
    using ChildSetup = std::function<void(Channel&)>;

    ServerSocketChannel(std::shared_ptr<EventLoop> loop, LoopSource childLoops, ChannelInitializer childInitializer,
                        std::vector<ChildSetup> childOptions);

    bool isActive() const noexcept override { return active_.load(std::memory_order_acquire); }
    bool isWritable() const noexcept override { return false; }
    std::optional<SocketAddress> localAddress() const override { return local_; }

    // Loop only. Opens, binds and listens; throws IOError (EADDRINUSE, ...) when that fails.
    void bindAndListen(const SocketAddress& address, bool reuseAddress, int backlog);

protected:
    void write0(std::any message, std::optional<Promise<void>> promise) override;
    void flush0() override {}
    void read0() override {}
    void close0(CloseMode mode, std::optional<Promise<void>> promise) override;

private:
    void accept();
    void accepted(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<EventLoop> childLoop);

    asio::ip::tcp::acceptor acceptor_;
    LoopSource childLoops_;
    ChannelInitializer childInitializer_;
    std::vector<ChildSetup> childOptions_;
    std::atomic<bool> active_{false};
    bool open_ = true;
    std::optional<SocketAddress> local_;
};

} // namespace vorel::net
