#pragma once

#include "ByteBuffer.h"
#include "ChannelError.h"
#include "ChannelOption.h"
#include "ChannelPipeline.h"
#include "CloseMode.h"
#include "EventLoop.h"
#include "SocketAddress.h"

#include <any>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

namespace vorel::net {

struct ChannelCoreAccess;

// A bidirectional carrier of messages with its own pipeline, bound to one event loop for its whole life.
//
// Threads: the pipeline, its contexts and the synchronous option calls are for the channel's loop only. The
// outbound calls here (write, flush, read, close, ...), setOption/getOption, isActive, isWritable and
// closeFuture may be used from any thread; off the loop they hop onto it.
//
// Subclasses supply the channel core (the *0 operations, which the pipeline's head calls) and, when they end,
// call finishClose(): handlers are removed (each sees handlerRemoved) and the close future completes on a
// later turn of the loop.
class Channel : public std::enable_shared_from_this<Channel> {
public:
    virtual ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    ChannelPipeline& pipeline() const noexcept { return *pipeline_; }
    const std::shared_ptr<EventLoop>& eventLoop() const noexcept { return loop_; }
    // Succeeds after a clean close, fails with the error that ended the channel otherwise.
    Future<void> closeFuture() const { return closePromise_.future(); }
    const ByteBufferAllocator& allocator() const noexcept { return allocator_; }

    virtual bool isActive() const noexcept = 0;
    virtual bool isWritable() const noexcept = 0;
    virtual std::optional<SocketAddress> localAddress() const { return std::nullopt; }
    virtual std::optional<SocketAddress> remoteAddress() const { return std::nullopt; }
    // Bytes written to the channel that it has not handed on yet (to the kernel, or to the connection it runs
    // inside). Loop only.
    virtual std::size_t bufferedOutboundBytes() const noexcept { return 0; }
    // The channel this one runs inside (an SSH child channel's connection), or null.
    virtual std::shared_ptr<Channel> parent() const { return nullptr; }

    template <class V>
    Future<void> setOption(ChannelOption<V> option, V value);
    template <class V>
    Future<V> getOption(ChannelOption<V> option);
    // Loop only. Unknown options throw ChannelError::operationUnsupported (subclasses may be stricter).
    template <class V>
    void setOptionSync(ChannelOption<V> option, V value)
    {
        setOption0(option.name, std::any(std::move(value)));
    }
    template <class V>
    V getOptionSync(ChannelOption<V> option) const;

    // Outbound operations entering the pipeline at its tail.
    void write(std::any message, std::optional<Promise<void>> promise);
    Future<void> write(std::any message);
    void writeAndFlush(std::any message, std::optional<Promise<void>> promise);
    Future<void> writeAndFlush(std::any message);
    void flush();
    void read();
    void close(CloseMode mode, std::optional<Promise<void>> promise);
    Future<void> close(CloseMode mode = CloseMode::all);
    void triggerUserOutboundEvent(std::any event, std::optional<Promise<void>> promise);
    Future<void> triggerUserOutboundEvent(std::any event);

protected:
    explicit Channel(std::shared_ptr<EventLoop> loop);

    friend struct ChannelCoreAccess;

    // The channel core, called by the head of the pipeline on the loop.
    virtual void write0(std::any message, std::optional<Promise<void>> promise) = 0;
    virtual void flush0() = 0;
    virtual void read0() = 0;
    virtual void close0(CloseMode mode, std::optional<Promise<void>> promise) = 0;
    // Default: the promise fails with ChannelError::operationUnsupported.
    virtual void triggerUserOutboundEvent0(std::any event, std::optional<Promise<void>> promise);
    // Defaults answer ChannelError::operationUnsupported.
    virtual void setOption0(std::string_view name, std::any value);
    virtual std::any getOption0(std::string_view name) const;
    // A message or error that went through the whole pipeline unconsumed. Default: dropped.
    virtual void inboundMessageReachedTail(std::any) {}
    virtual void errorReachedTail(std::exception_ptr) {}

    // Ends the channel: on a later turn of the loop every handler is removed, then the close future completes
    // (failed with `error` when given). Only the first call counts. Loop only.
    void finishClose(std::exception_ptr error = nullptr);
    bool closeFinishing() const noexcept { return closeFinishing_; }

    // Runs `operation` on the loop: at once when already there. False when the loop no longer runs tasks.
    template <class F>
    bool onLoop(F operation);

private:
    std::shared_ptr<EventLoop> loop_;
    std::unique_ptr<ChannelPipeline> pipeline_;
    Promise<void> closePromise_;
    ByteBufferAllocator allocator_;
    bool closeFinishing_ = false;
};

template <class F>
bool Channel::onLoop(F operation)
{
    if (loop_->inEventLoop()) {
        operation();
        return true;
    }
    return loop_->execute([self = shared_from_this(), operation = std::move(operation)]() mutable { operation(); });
}

template <class V>
Future<void> Channel::setOption(ChannelOption<V> option, V value)
{
    auto promise = loop_->makePromise<void>();
    const bool accepted = onLoop([this, promise, option, value = std::move(value)]() mutable {
        try {
            setOptionSync(option, std::move(value));
            promise.succeed();
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    if (!accepted) promise.fail(ChannelError(ChannelError::Kind::ioOnClosedChannel));
    return promise.future();
}

template <class V>
Future<V> Channel::getOption(ChannelOption<V> option)
{
    auto promise = loop_->makePromise<V>();
    const bool accepted = onLoop([this, promise, option] {
        try {
            promise.succeed(getOptionSync(option));
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    if (!accepted) promise.fail(ChannelError(ChannelError::Kind::ioOnClosedChannel));
    return promise.future();
}

template <class V>
V Channel::getOptionSync(ChannelOption<V> option) const
{
    std::any value = getOption0(option.name);
    if (auto* typed = std::any_cast<V>(&value)) return *typed;
    throw ChannelError(ChannelError::Kind::operationUnsupported);
}

} // namespace vorel::net
