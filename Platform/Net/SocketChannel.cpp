/*
 * Drives one asio TCP socket from its event loop, turning socket completions into pipeline events
 * and pipeline requests into socket calls. A write moves from unflushed_ through flushed_ to
 * inFlight_, and its completion settles the promise and starts the next batch. A read request
 * leads to an asynchronous read, then a burst of direct reads, then the next request. Pipeline
 * events and promises can call back into this class, so state is updated before them and open_ is
 * checked again after them. The plain members have no lock and rely on the loop's thread; connect
 * and activate move there themselves.
 */
#include "SocketChannel.h"

#include "ChannelEvent.h"
#include "IOError.h"
#include "MessageTypeError.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace vorel::net {

namespace {
// readSize_ starts at 16 KiB and only doubles or halves, so it meets both bounds exactly: three
// halvings down to 2 KiB, four doublings up to 256 KiB.
constexpr std::size_t minimumReadSize = 2 * 1024;
constexpr std::size_t maximumReadSize = 256 * 1024;
// How many extra chunks one read burst takes while data keeps coming, before read-complete.
constexpr int extraReadsPerBurst = 15;
// How much one gathered socket write carries at most.
constexpr std::size_t maximumWriteBatch = 1024 * 1024;
// Small writes meet this limit long before the byte limit: 64 writes of 100 bytes fill a batch at
// 6400 bytes.
constexpr std::size_t maximumWriteBuffers = 64;

std::exception_ptr channelError(ChannelError::Kind kind) { return std::make_exception_ptr(ChannelError(kind)); }

// The queue is emptied before the first promise fails, because a callback may reach the same queue
// and must not change it in the middle of the loop.
template <class Write>
void failAll(std::deque<Write>& writes, const std::exception_ptr& error)
{
    auto taken = std::move(writes);
    writes.clear();
    for (auto& write : taken)
        if (write.promise) write.promise->fail(error);
}
} // namespace

// The socket stays unopened here, since whether it must be IPv4 or IPv6 is known only from the
// address given to connect.
std::shared_ptr<SocketChannel> SocketChannel::create(std::shared_ptr<EventLoop> loop)
{
    asio::ip::tcp::socket socket(loop->ioContext());
    return std::make_shared<SocketChannel>(Passkey{}, std::move(loop), std::move(socket));
}

std::shared_ptr<SocketChannel> SocketChannel::adopt(std::shared_ptr<EventLoop> loop, asio::ip::tcp::socket socket)
{
    return std::make_shared<SocketChannel>(Passkey{}, std::move(loop), std::move(socket));
}

// The constructor has to be public for make_shared. The Passkey parameter, whose type is private,
// steers callers to create and adopt, which give the shared ownership that shared_from_this needs.
SocketChannel::SocketChannel(Passkey, std::shared_ptr<EventLoop> loop, asio::ip::tcp::socket socket)
    : Channel(std::move(loop)), socket_(std::move(socket))
{
}

SocketChannel::~SocketChannel() = default;

std::optional<SocketAddress> SocketChannel::localAddress() const { return local_; }
std::optional<SocketAddress> SocketChannel::remoteAddress() const { return remote_; }

// --- setting up -----------------------------------------------------------------------------------------

void SocketChannel::applySocketOptions()
{
    // An option set before the socket is open is not lost: it stays in its optional and is applied
    // by connect or activate. An empty optional leaves the system's default alone, and a refused
    // option does not stop the connection.
    if (!socket_.is_open()) return;
    std::error_code ignored;
    if (tcpNoDelay_) socket_.set_option(asio::ip::tcp::no_delay(*tcpNoDelay_), ignored);
    if (keepAlive_) socket_.set_option(asio::socket_base::keep_alive(*keepAlive_), ignored);
    // The idle time only has an effect while keep-alive itself is on. It is set through the native
    // handle as an int holding whole seconds.
    if (keepAliveIdle_) {
        const int seconds = static_cast<int>(keepAliveIdle_->count());
        ::setsockopt(socket_.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    }
}

Future<void> SocketChannel::connect(const SocketAddress& address)
{
    auto self = std::static_pointer_cast<SocketChannel>(shared_from_this());
    // Off the loop, the call is repeated from a future of the loop, and the caller's future
    // follows that second call. The address is captured by value because the reference may be gone
    // by then.
    if (!eventLoop()->inEventLoop())
        return eventLoop()->makeSucceededFuture().flatMap([self, address] { return self->connect(address); });
    auto promise = eventLoop()->makePromise<void>();
    if (!open_) {
        promise.fail(channelError(ChannelError::Kind::ioOnClosedChannel));
        return promise.future();
    }
    if (connecting_ || isActive()) {
        promise.fail(channelError(ChannelError::Kind::inappropriateOperationForState));
        return promise.future();
    }
    std::error_code error;
    // The protocol comes from the address, so a retry may switch between IPv4 and IPv6. An open
    // socket is closed first, since opening it again would fail.
    if (socket_.is_open()) socket_.close(error);
    socket_.open(address.endpoint().protocol(), error);
    if (error) {
        promise.fail(makeNetworkError(error, "socket"));
        return promise.future();
    }
    applySocketOptions();
    connecting_ = true;
    socket_.async_connect(address.endpoint(), [self, promise](const std::error_code& error) {
        self->connecting_ = false;
        // The channel was closed while the attempt was pending. closeNow does not know this
        // promise, so it has to be settled here.
        if (!self->open_) {
            promise.fail(channelError(ChannelError::Kind::ioOnClosedChannel));
            return;
        }
        if (error) {
            std::error_code ignored;
            self->socket_.close(ignored); // ready for another attempt
            promise.fail(makeNetworkError(error, "connect"));
            return;
        }
        self->activate();
        promise.succeed();
    });
    return promise.future();
}

void SocketChannel::activate()
{
    if (!eventLoop()->inEventLoop()) {
        eventLoop()->execute([self = shared_from_this()] { std::static_pointer_cast<SocketChannel>(self)->activate(); });
        return;
    }
    // A repeated activation, or one that reaches the loop after a close, does nothing, so
    // channelActive fires at most once.
    if (!open_ || isActive()) return;
    std::error_code error;
    applySocketOptions();
    // Both addresses are stored while the socket is connected, so they can still be asked for
    // after it is closed.
    if (auto endpoint = socket_.local_endpoint(error); !error) local_ = SocketAddress::fromEndpoint(endpoint);
    if (auto endpoint = socket_.remote_endpoint(error); !error) remote_ = SocketAddress::fromEndpoint(endpoint);
    // The direct reads in deliverBurst depend on this: with no data waiting they must return
    // would_block instead of stalling the whole loop.
    socket_.non_blocking(true, error);
    // Held by its loop while open, so a channel nobody else keeps can still finish its work.
    eventLoop()->registerChannel(shared_from_this());
    // This comes before the event because read0 ignores requests and flush0 only queues while the
    // channel is inactive, and handlers may call both from channelActive.
    active_.store(true, std::memory_order_release);
    pipeline().fireChannelActive();
    startWrite(); // what the initializer wrote and flushed before the connection was up
    if (open_ && autoRead_) pipeline().read();
}

// --- reading ----------------------------------------------------------------------------------------------

void SocketChannel::read0()
{
    // A request made before activation is dropped, not remembered. With auto-read, activate makes
    // the first request itself.
    if (!isActive() || inputClosed_) return;
    readRequested_ = true;
    startRead();
}

// One read at a time: either the asynchronous read is in flight or a burst is being delivered, never both. A
// read asked for while a burst is delivered is served by that burst (or by the read started after it), so the
// chunks reach the pipeline in the order the socket gave them.
void SocketChannel::startRead()
{
    if (reading_ || delivering_ || !readRequested_ || !open_ || inputClosed_) return;
    reading_ = true;
    // The completion handler owns this buffer while the read is pending. The view is taken before
    // the buffer moves into the handler, so moving a ByteBuffer must leave its bytes where they
    // are.
    ByteBuffer buffer(readSize_);
    const auto space = buffer.writableView();
    auto self = std::static_pointer_cast<SocketChannel>(shared_from_this());
    socket_.async_read_some(asio::buffer(space.data(), space.size()),
                            [self, buffer = std::move(buffer)](const std::error_code& error, std::size_t count) mutable {
                                self->readCompleted(error, count, std::move(buffer));
                            });
}

// The size only changes at the extremes, which keeps it from swinging on mixed traffic. From 16
// KiB, a completely filled buffer leads to 32 KiB, a read of 3 KiB to 8 KiB, and a read of 5 KiB
// changes nothing.
void SocketChannel::adaptReadSize(std::size_t count, std::size_t capacity)
{
    // Follow the traffic: large chunks for bulk transfers, small ones for interactive sessions.
    if (count == capacity)
        readSize_ = std::min(readSize_ * 2, maximumReadSize);
    else if (count < capacity / 4)
        readSize_ = std::max(readSize_ / 2, minimumReadSize);
}

void SocketChannel::readCompleted(const std::error_code& error, std::size_t count, ByteBuffer buffer)
{
    reading_ = false;
    // Closing the socket aborts the pending read, and shutting down the input ends it as if the
    // peer had finished. Both were already dealt with by whoever closed, so neither may be
    // reported again.
    if (!open_ || inputClosed_ || error == asio::error::operation_aborted) return;
    if (error == asio::error::eof) {
        inputEndedAfterWrites();
        return;
    }
    if (error) {
        failAndClose(makeNetworkError(error, "read"));
        return;
    }
    deliverBurst(std::move(buffer), count);
}

void SocketChannel::deliverChunk(ByteBuffer buffer, std::size_t count)
{
    // The request is used up before the chunk is handed on, so a read asked for by a handler
    // during delivery counts as a new one.
    readRequested_ = false;
    adaptReadSize(count, buffer.capacity());
    // The socket wrote straight into the buffer's free space, so the bytes become readable only
    // once the writer index moves past them.
    buffer.moveWriterIndex(static_cast<std::int64_t>(count));
    pipeline().fireChannelRead(std::move(buffer));
    // With auto-read the next chunk is asked for through the pipeline too, so a handler can hold it back.
    if (autoRead_ && !readRequested_ && open_ && !inputClosed_) pipeline().read();
}

void SocketChannel::deliverBurst(ByteBuffer first, std::size_t count)
{
    delivering_ = true;
    deliverChunk(std::move(first), count);
    // Take what else is already waiting and was asked for, so a burst ends in one read-complete (and one
    // flush upstream).
    bool endOfInput = false;
    // An end of input or an error found during the burst is held back until read-complete has
    // fired, so handlers finish with the data before they see the close.
    std::exception_ptr failure;
    // With the first chunk, a burst delivers at most 16 before control returns to the loop. It
    // ends sooner when a handler holds back the next request or closes the channel.
    for (int i = 0; i < extraReadsPerBurst && readRequested_ && open_ && !inputClosed_; ++i) {
        ByteBuffer more(readSize_);
        const auto space = more.writableView();
        std::error_code readError;
        const std::size_t got = socket_.read_some(asio::buffer(space.data(), space.size()), readError);
        // Nothing more is waiting. The request stays set, so startRead below goes on with it
        // asynchronously.
        if (readError == asio::error::would_block || readError == asio::error::try_again) break;
        if (readError == asio::error::eof) {
            endOfInput = true;
            break;
        }
        if (readError) {
            failure = makeNetworkError(readError, "read");
            break;
        }
        deliverChunk(std::move(more), got);
    }
    delivering_ = false;
    if (open_) pipeline().fireChannelReadComplete();
    if (failure) {
        failAndClose(failure);
        return;
    }
    if (endOfInput) {
        inputEndedAfterWrites();
        return;
    }
    startRead();
}

void SocketChannel::inputEndedAfterWrites()
{
    // A reset can show up as a write error and a plain end of input at once, and the kernel reports it to
    // whichever call comes first. With a write in flight its completion is already queued: let it go first,
    // so a reset is reported as the error it is rather than as a clean close.
    if (!writing_) {
        inputEnded();
        return;
    }
    auto self = std::static_pointer_cast<SocketChannel>(shared_from_this());
    // When the loop does not take the task, the end of input is handled at once instead of being
    // lost.
    if (!eventLoop()->execute([self] { self->inputEnded(); })) inputEnded();
}

void SocketChannel::inputEnded()
{
    // The queued call from inputEndedAfterWrites may arrive after the channel or its input was
    // closed, and then has nothing left to do.
    if (!open_ || inputClosed_) return;
    inputClosed_ = true;
    if (!allowRemoteHalfClosure_) {
        closeNow(std::nullopt);
        return;
    }
    pipeline().fireUserInboundEventTriggered(ChannelEvent::inputClosed);
    if (open_ && outputClosed_) closeNow(std::nullopt);
}

// --- writing ----------------------------------------------------------------------------------------------

void SocketChannel::write0(std::any message, std::optional<Promise<void>> promise)
{
    if (!open_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::ioOnClosedChannel));
        return;
    }
    // A requested half-close refuses new writes even before FIN is sent; otherwise later writes
    // could put it off without end.
    if (outputClosed_ || outputShutdown_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::outputClosed));
        return;
    }
    ByteBuffer buffer = messageAs<ByteBuffer>(message);
    const std::size_t size = buffer.readableBytes();
    unflushed_.push_back({std::move(buffer), std::move(promise)});
    // The write is queued before it is counted, because the writability event may run a handler
    // that flushes or closes and must find it in the queue.
    growPending(size);
}

void SocketChannel::flush0()
{
    if (!open_) return;
    // Only what was written up to now becomes eligible: after write A, flush, write B, only A may
    // go out. Before activation the writes just wait in flushed_, and activate sends them.
    while (!unflushed_.empty()) {
        flushed_.push_back(std::move(unflushed_.front()));
        unflushed_.pop_front();
    }
    if (isActive()) startWrite();
}

void SocketChannel::startWrite()
{
    // Two overlapping async_write calls could mix their bytes on the stream, so one batch has to
    // complete before the next starts.
    if (writing_ || !open_) return;
    if (flushed_.empty()) {
        // With both queues drained, everything written before the half-close has gone out, so a
        // requested shutdown can follow now.
        if (outputShutdown_ && unflushed_.empty()) shutdownOutputNow();
        return;
    }
    std::vector<asio::const_buffer> buffers;
    std::size_t batch = 0;
    // Writes are never split, so the one that crosses the byte limit still joins the batch. Of
    // writes of 600 KiB, 600 KiB and 10 bytes, the first two go together and the third waits.
    while (!flushed_.empty() && buffers.size() < maximumWriteBuffers && (batch < maximumWriteBatch || buffers.empty())) {
        auto& next = flushed_.front();
        const auto view = next.buffer.readableView();
        buffers.emplace_back(view.data(), view.size());
        batch += view.size();
        // asio copies the list of buffers but not the bytes, so inFlight_ has to keep them alive
        // until writeCompleted.
        inFlight_.push_back(std::move(next));
        flushed_.pop_front();
    }
    writing_ = true;
    auto self = std::static_pointer_cast<SocketChannel>(shared_from_this());
    // async_write goes on until all the buffers are sent or an error occurs, so a completion
    // without error covers the whole batch.
    asio::async_write(socket_, buffers, [self](const std::error_code& error, std::size_t) { self->writeCompleted(error); });
}

void SocketChannel::writeCompleted(const std::error_code& error)
{
    writing_ = false;
    // The batch is taken out first, because a promise callback may flush and start a new batch
    // that fills inFlight_ again.
    auto done = std::move(inFlight_);
    inFlight_.clear();
    if (!open_ || error) {
        // A write aborted by closeNow is reported as I/O on a closed channel, not as the
        // cancellation the socket returned.
        const auto failure = open_ ? makeNetworkError(error, "write") : channelError(ChannelError::Kind::ioOnClosedChannel);
        for (auto& write : done)
            if (write.promise) write.promise->fail(failure);
        if (open_) failAndClose(failure);
        return;
    }
    std::size_t written = 0;
    for (auto& write : done) written += write.buffer.readableBytes();
    // Completing a promise may run code that writes again; the queues are consistent before that.
    shrinkPending(written);
    for (auto& write : done)
        if (write.promise) write.promise->succeed();
    // This does nothing if a callback has already started a batch. Otherwise it sends what was
    // flushed meanwhile or carries out a waiting half-close.
    startWrite();
}

// The count covers unflushed, flushed and in-flight bytes. The gap between the marks prevents
// rapid switching: with marks of 100 and 200, 201 pending bytes turn writability off, 150 change
// nothing and 99 turn it on again.
void SocketChannel::growPending(std::size_t bytes)
{
    pendingBytes_ += bytes;
    if (pendingBytes_ > waterMark_.high && isWritable()) {
        writable_.store(false, std::memory_order_release);
        pipeline().fireChannelWritabilityChanged();
    }
}

void SocketChannel::shrinkPending(std::size_t bytes)
{
    // The subtraction is capped because the counter is unsigned and would wrap to a huge value
    // below zero.
    pendingBytes_ -= std::min(bytes, pendingBytes_);
    if (pendingBytes_ < waterMark_.low && !isWritable() && open_) {
        writable_.store(true, std::memory_order_release);
        pipeline().fireChannelWritabilityChanged();
    }
}

// --- closing ----------------------------------------------------------------------------------------------

void SocketChannel::close0(CloseMode mode, std::optional<Promise<void>> promise)
{
    if (!open_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::alreadyClosed));
        return;
    }
    switch (mode) {
    case CloseMode::all:
        closeNow(std::move(promise));
        return;
    case CloseMode::output:
        if (outputClosed_ || outputShutdown_) {
            if (promise) promise->fail(channelError(ChannelError::Kind::outputClosed));
            return;
        }
        // Everything written before the half-close still goes out first.
        outputShutdown_.emplace();
        // The promise is stored before the flush, since with nothing queued flush0 goes straight
        // on to shutdownOutputNow, which settles the stored promises.
        outputShutdown_->push_back(std::move(promise));
        flush0();
        if (!isActive()) shutdownOutputNow();
        return;
    case CloseMode::input: {
        if (inputClosed_) {
            if (promise) promise->fail(channelError(ChannelError::Kind::inputClosed));
            return;
        }
        std::error_code error;
        socket_.shutdown(asio::socket_base::shutdown_receive, error);
        // This is set before the promise and the event so that a handler reading or closing the
        // input again is turned away, and a pending read that now ends is ignored.
        inputClosed_ = true;
        if (promise) promise->succeed();
        pipeline().fireUserInboundEventTriggered(ChannelEvent::inputClosed);
        if (open_ && outputClosed_) closeNow(std::nullopt);
        return;
    }
    }
}

void SocketChannel::shutdownOutputNow()
{
    if (!outputShutdown_ || !open_) return;
    // The request is cleared and the output marked closed before any callback runs, so a nested
    // call finds nothing left to shut down. A failing shutdown fails the promises, but the output
    // still counts as closed and the event still fires.
    auto promises = std::move(*outputShutdown_);
    outputShutdown_.reset();
    outputClosed_ = true;
    std::error_code error;
    socket_.shutdown(asio::socket_base::shutdown_send, error);
    const auto failure = error ? makeNetworkError(error, "shutdown") : nullptr;
    for (auto& promise : promises) {
        if (!promise) continue;
        if (failure)
            promise->fail(failure);
        else
            promise->succeed();
    }
    pipeline().fireUserInboundEventTriggered(ChannelEvent::outputClosed);
    if (open_ && inputClosed_) closeNow(std::nullopt);
}

void SocketChannel::failAndClose(std::exception_ptr error)
{
    if (!open_) return;
    // The error goes out while the channel is still open, so handlers learn the cause before
    // channelInactive. If one of them closes the channel, closeNow finds it closed and returns.
    pipeline().fireErrorCaught(std::move(error));
    closeNow(std::nullopt);
}

void SocketChannel::closeNow(std::optional<Promise<void>> promise)
{
    if (!open_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::alreadyClosed));
        return;
    }
    // Clearing this first makes each write, flush or close from the callbacks below see a closed
    // channel. Writes in flight are not failed here: their buffers are still in use, and
    // writeCompleted settles them once the aborted operation ends.
    open_ = false;
    std::error_code ignored;
    socket_.close(ignored); // outstanding operations end with operation_aborted
    const bool wasActive = isActive();
    active_.store(false, std::memory_order_release);

    const auto closed = channelError(ChannelError::Kind::ioOnClosedChannel);
    failAll(unflushed_, closed);
    failAll(flushed_, closed);
    pendingBytes_ = 0;
    if (outputShutdown_) {
        auto promises = std::move(*outputShutdown_);
        outputShutdown_.reset();
        for (auto& pending : promises)
            if (pending) pending->fail(closed);
    }
    if (promise) promise->succeed();
    // A channel that closes before it was ever active fired no channelActive, so it fires no
    // channelInactive either.
    if (wasActive) pipeline().fireChannelInactive();
    finishClose();
    // Let go only after the teardown task was queued; it holds the channel itself.
    eventLoop()->deregisterChannel(*this);
}

// --- options ----------------------------------------------------------------------------------------------

void SocketChannel::setOption0(std::string_view name, std::any value)
{
    if (name == ChannelOptions::autoRead.name) {
        const bool wasOn = autoRead_;
        autoRead_ = std::any_cast<bool>(value);
        // Switching auto-read on has to ask for a read, as no delivery may be coming to do so.
        // Switching it off does not recall a read in flight, whose chunk still arrives.
        if (autoRead_ && !wasOn && isActive()) pipeline().read();
    } else if (name == ChannelOptions::allowRemoteHalfClosure.name) {
        allowRemoteHalfClosure_ = std::any_cast<bool>(value);
    } else if (name == ChannelOptions::writeBufferWaterMark.name) {
        auto mark = std::any_cast<WriteBufferWaterMark>(value);
        if (mark.low > mark.high) throw std::invalid_argument("the low water mark must not exceed the high one");
        // The new marks are not compared with the bytes already pending; writability follows them
        // from the next write or completion on.
        waterMark_ = mark;
    } else if (name == ChannelOptions::tcpNoDelay.name) {
        tcpNoDelay_ = std::any_cast<bool>(value);
        applySocketOptions();
    } else if (name == ChannelOptions::keepAlive.name) {
        keepAlive_ = std::any_cast<bool>(value);
        applySocketOptions();
    } else if (name == ChannelOptions::keepAliveIdle.name) {
        keepAliveIdle_ = std::any_cast<std::chrono::seconds>(value);
        applySocketOptions();
    } else {
        Channel::setOption0(name, std::move(value));
    }
}

std::any SocketChannel::getOption0(std::string_view name) const
{
    if (name == ChannelOptions::autoRead.name) return autoRead_;
    if (name == ChannelOptions::allowRemoteHalfClosure.name) return allowRemoteHalfClosure_;
    if (name == ChannelOptions::writeBufferWaterMark.name) return waterMark_;
    // Socket-level options answer what the socket says, once there is one.
    std::error_code error;
    if (name == ChannelOptions::tcpNoDelay.name) {
        asio::ip::tcp::no_delay option;
        // The comma runs the query first and then tests its error. If there is no socket or the
        // query fails, the stored value answers instead.
        if (socket_.is_open() && (socket_.get_option(option, error), !error)) return option.value();
        return tcpNoDelay_.value_or(false);
    }
    if (name == ChannelOptions::keepAlive.name) {
        asio::socket_base::keep_alive option;
        if (socket_.is_open() && (socket_.get_option(option, error), !error)) return option.value();
        return keepAlive_.value_or(false);
    }
    if (name == ChannelOptions::keepAliveIdle.name) {
        int seconds = 0;
        socklen_t length = sizeof seconds;
        // The cast is needed because native_handle is not a const member, though the query leaves
        // the socket unchanged.
        if (socket_.is_open() &&
            ::getsockopt(const_cast<asio::ip::tcp::socket&>(socket_).native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, &length) == 0)
            return std::chrono::seconds(seconds);
        return keepAliveIdle_.value_or(std::chrono::seconds(0));
    }
    return Channel::getOption0(name);
}

} // namespace vorel::net
