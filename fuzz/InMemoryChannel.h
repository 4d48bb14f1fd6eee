#pragma once

#include "Net/ByteBuffer.h"
#include "Net/Channel.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vorel::fuzz {

// A byte-stream channel with no socket under it, for fuzz targets that drive a whole pipeline on one thread.
// The target plays the network: it makes the channel active, hands it what the peer "sent" as read bursts, and
// takes what the pipeline flushed. Writes complete on a later turn of the loop, as a socket's would once the
// kernel took the bytes; the channel is always writable.
//
// Loop only, like every channel operation.
class InMemoryChannel final : public vorel::net::Channel {
    struct Passkey {};

public:
    static std::shared_ptr<InMemoryChannel> create(std::shared_ptr<vorel::net::EventLoop> loop);
    InMemoryChannel(Passkey, std::shared_ptr<vorel::net::EventLoop> loop);

    bool isActive() const noexcept override { return active_; }
    bool isWritable() const noexcept override { return true; }
    std::size_t bufferedOutboundBytes() const noexcept override { return unflushedBytes_; }

    void activate();
    // One read burst: every chunk, then read-complete.
    void deliver(vorel::net::ByteBuffer bytes);
    // The peer closed the connection.
    void peerClosed();
    bool isOpen() const noexcept { return open_; }

    // What the pipeline flushed since the last call.
    vorel::net::ByteBuffer takeFlushed();

protected:
    void write0(std::any message, std::optional<vorel::net::Promise<void>> promise) override;
    void flush0() override;
    void read0() override {}
    void close0(vorel::net::CloseMode mode, std::optional<vorel::net::Promise<void>> promise) override;
    void setOption0(std::string_view name, std::any value) override;
    std::any getOption0(std::string_view name) const override;

private:
    struct PendingWrite {
        vorel::net::ByteBuffer bytes;
        std::optional<vorel::net::Promise<void>> promise;
    };

    void closeNow(std::optional<vorel::net::Promise<void>> promise);

    bool open_ = true;
    bool active_ = false;
    bool inputClosed_ = false;
    bool outputClosed_ = false;
    bool autoRead_ = true;
    bool allowRemoteHalfClosure_ = false;
    std::vector<PendingWrite> unflushed_;
    std::size_t unflushedBytes_ = 0;
    vorel::net::ByteBuffer flushed_;
};

} // namespace vorel::fuzz
