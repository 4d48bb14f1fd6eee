#pragma once

#include "ByteBuffer.h"
#include "Channel.h"

#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace vorel::net {

// A TCP connection as a channel. Reads arrive as ByteBuffer messages; writes take ByteBuffer messages and go
// out on flush, each write's promise completing once its bytes are handed to the kernel.
//
// - Reading: with autoRead (the default) the channel keeps reading; without it, each read request through the
//   pipeline delivers one chunk, so a consumer can hold the peer back.
// - Writability turns false when more than the high water mark waits to be written and true again below the
//   low mark, each change firing channelWritabilityChanged.
// - End of input: with allowRemoteHalfClosure the pipeline sees ChannelEvent::inputClosed and may still
//   write; without it the channel closes. close(output) sends FIN after the writes before it
//   (ChannelEvent::outputClosed follows); close(input) stops reading. Both closed means closed.
// - Errors reach the pipeline as errorCaught (IOError) and close the channel. The close future succeeds.
class SocketChannel final : public Channel {
public:
    // A channel for an outgoing connection; connect() makes it active.
    static std::shared_ptr<SocketChannel> create(std::shared_ptr<EventLoop> loop);
    // A channel around an accepted socket (opened on `loop`'s io_context); activate() starts it.
    static std::shared_ptr<SocketChannel> adopt(std::shared_ptr<EventLoop> loop, asio::ip::tcp::socket socket);
    ~SocketChannel() override;

    bool isActive() const noexcept override { return active_.load(std::memory_order_acquire); }
    bool isWritable() const noexcept override { return writable_.load(std::memory_order_acquire); }
    std::size_t bufferedOutboundBytes() const noexcept override { return pendingBytes_; }
    std::optional<SocketAddress> localAddress() const override;
    std::optional<SocketAddress> remoteAddress() const override;

    // One connection attempt; on success the channel becomes active (channelActive fires before the future
    // completes). A failed attempt leaves the channel open for another. Any thread.
    Future<void> connect(const SocketAddress& address);
    // Makes a connected (accepted) channel active. Any thread.
    void activate();

protected:
    void write0(std::any message, std::optional<Promise<void>> promise) override;
    void flush0() override;
    void read0() override;
    void close0(CloseMode mode, std::optional<Promise<void>> promise) override;
    void setOption0(std::string_view name, std::any value) override;
    std::any getOption0(std::string_view name) const override;

private:
    struct Passkey {};

public:
    SocketChannel(Passkey, std::shared_ptr<EventLoop> loop, asio::ip::tcp::socket socket);

private:
    struct PendingWrite {
        ByteBuffer buffer;
        std::optional<Promise<void>> promise;
    };

    void applySocketOptions();
    void startRead();
    void readCompleted(const std::error_code& error, std::size_t count, ByteBuffer buffer);
    void deliverBurst(ByteBuffer first, std::size_t count);
    void deliverChunk(ByteBuffer buffer, std::size_t count);
    void adaptReadSize(std::size_t count, std::size_t capacity);
    void inputEndedAfterWrites();
    void inputEnded();
    void startWrite();
    void writeCompleted(const std::error_code& error);
    void shutdownOutputNow();
    void closeNow(std::optional<Promise<void>> promise);
    void failAndClose(std::exception_ptr error);
    void growPending(std::size_t bytes);
    void shrinkPending(std::size_t bytes);

    asio::ip::tcp::socket socket_;
    std::atomic<bool> active_{false};
    std::atomic<bool> writable_{true};
    bool open_ = true;
    bool connecting_ = false;
    bool inputClosed_ = false;
    bool outputClosed_ = false;
    bool reading_ = false;
    bool readRequested_ = false;
    bool delivering_ = false; // a read burst is being handed to the pipeline
    bool writing_ = false;

    bool autoRead_ = true;
    bool allowRemoteHalfClosure_ = false;
    WriteBufferWaterMark waterMark_;
    std::optional<bool> tcpNoDelay_;
    std::optional<bool> keepAlive_;
    std::optional<std::chrono::seconds> keepAliveIdle_;

    std::size_t readSize_ = 16 * 1024;
    std::deque<PendingWrite> unflushed_;
    std::deque<PendingWrite> flushed_;
    std::vector<PendingWrite> inFlight_;
    std::size_t pendingBytes_ = 0;
    std::optional<std::vector<std::optional<Promise<void>>>> outputShutdown_; // requested, with its promises
    std::optional<SocketAddress> local_;
    std::optional<SocketAddress> remote_;
};

} // namespace vorel::net
