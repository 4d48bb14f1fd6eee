/*
 * Listens on a TCP socket and turns accepted connections into SocketChannels on the child loops.
 * bindAndListen() prepares the acceptor and starts accept(), whose handler passes the connection
 * to accepted() and then waits for the next one. close0() ends this cycle by clearing open_. These
 * methods share open_ and acceptor_ without a lock, so they must run on the listener's own loop.
 */
#include "ServerSocketChannel.h"

#include "IOError.h"
#include "SocketChannel.h"

#include <asio/error.hpp>

#include <chrono>

namespace vorel::net {

ServerSocketChannel::ServerSocketChannel(std::shared_ptr<EventLoop> loop, LoopSource childLoops,
                                         ChannelInitializer childInitializer, std::vector<ChildSetup> childOptions)
    : Channel(loop), acceptor_(loop->ioContext()), childLoops_(std::move(childLoops)),
      childInitializer_(std::move(childInitializer)), childOptions_(std::move(childOptions))
{
}

void ServerSocketChannel::bindAndListen(const SocketAddress& address, bool reuseAddress, int backlog)
{
    std::error_code error;
    // Reads the code left by the call before it and names the failed step: a port in use gives
    // "bind" with EADDRINUSE.
    const auto check = [&](const char* operation) {
        if (error) throw IOError(error.value(), operation);
    };
    acceptor_.open(address.endpoint().protocol(), error);
    check("socket");
    // The option has to be set before bind to have an effect on it.
    if (reuseAddress) {
        acceptor_.set_option(asio::socket_base::reuse_address(true), error);
        check("setsockopt");
    }
    acceptor_.bind(address.endpoint(), error);
    check("bind");
    acceptor_.listen(backlog, error);
    check("listen");
    // Read back after binding, because for port 0 the system has chosen the real port by now.
    local_ = SocketAddress::fromEndpoint(acceptor_.local_endpoint(error));
    eventLoop()->registerChannel(shared_from_this());
    active_.store(true, std::memory_order_release);
    pipeline().fireChannelActive();
    // Comes last, so if a handler closes the channel during the active event, accept() sees open_
    // cleared and returns.
    accept();
}

void ServerSocketChannel::accept()
{
    if (!open_) return;
    // The loop is picked before a connection exists, since the new socket is created on that
    // loop's io_context.
    auto childLoop = childLoops_();
    auto self = std::static_pointer_cast<ServerSocketChannel>(shared_from_this());
    acceptor_.async_accept(childLoop->ioContext(), [self, childLoop](const std::error_code& error, asio::ip::tcp::socket socket) {
        // An accept can succeed just before the close while its handler is still queued, so the
        // error code alone is not enough.
        if (!self->open_ || error == asio::error::operation_aborted) return;
        if (error) {
            self->pipeline().fireErrorCaught(makeNetworkError(error, "accept"));
            // Out of descriptors and the like: pause instead of spinning on the same failure.
            self->eventLoop()->scheduleTask(std::chrono::milliseconds(100), [self] { self->accept(); });
            return;
        }
        self->accepted(std::make_shared<asio::ip::tcp::socket>(std::move(socket)), childLoop);
        self->accept();
    });
}

void ServerSocketChannel::accepted(std::shared_ptr<asio::ip::tcp::socket> socket, std::shared_ptr<EventLoop> childLoop)
{
    // The initializer and options are copied because this task may run on another thread, after
    // the listener is gone.
    childLoop->execute([socket, childLoop, initializer = childInitializer_, options = childOptions_] {
        auto child = SocketChannel::adopt(childLoop, std::move(*socket));
        Future<void> ready = childLoop->makeSucceededFuture();
        try {
            for (const auto& setOption : options) setOption(*child);
            if (initializer) ready = initializer(child);
        } catch (...) {
            // A throw becomes a failed future, so it takes the same closing path as an initializer
            // that fails later.
            ready = childLoop->makeFailedFuture(std::current_exception());
        }
        ready.whenComplete([child](const Result<void>& outcome) {
            if (outcome.isSuccess())
                child->activate();
            else
                child->close(CloseMode::all, std::nullopt);
        });
    });
}

void ServerSocketChannel::write0(std::any, std::optional<Promise<void>> promise)
{
    if (promise) promise->fail(ChannelError(ChannelError::Kind::operationUnsupported));
}

void ServerSocketChannel::close0(CloseMode mode, std::optional<Promise<void>> promise)
{
    if (!open_) {
        if (promise) promise->fail(ChannelError(ChannelError::Kind::alreadyClosed));
        return;
    }
    if (mode != CloseMode::all) {
        if (promise) promise->fail(ChannelError(ChannelError::Kind::operationUnsupported));
        return;
    }
    // Cleared first, so a close() made from the promise or the event below fails with
    // alreadyClosed instead of repeating the teardown.
    open_ = false;
    std::error_code ignored;
    acceptor_.close(ignored);
    // Still false if binding failed, so the inactive event follows only an earlier active one.
    const bool wasActive = isActive();
    active_.store(false, std::memory_order_release);
    if (promise) promise->succeed();
    if (wasActive) pipeline().fireChannelInactive();
    finishClose();
    eventLoop()->deregisterChannel(*this);
}

} // namespace vorel::net
