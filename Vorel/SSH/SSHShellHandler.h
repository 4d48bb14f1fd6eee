#pragma once

#include "Net/ChannelHandler.h"

#include <cstdint>
#include <vector>
#include <exception>
#include <functional>
#include <optional>

namespace vorel {

// Runs an interactive shell on a session channel: asks for COLORTERM, a
// pseudo-terminal of the given size and a shell once the channel is active,
// hands every non-empty chunk of output (standard error alike) to `onData`,
// and wraps written byte buffers as channel data.
//
// Output is held, not dropped: once more than `maxUnconsumedBytes` have been
// handed on and not yet reported consumed, reads stop, so the channel stops
// re-granting the server's window until the terminal catches up.
class SSHShellHandler final : public net::ChannelHandler {
public:
    using DataCallback = std::function<void(std::vector<std::uint8_t>)>;
    using CloseCallback = std::function<void()>;
    using ErrorCallback = std::function<void(std::exception_ptr)>;

    static constexpr std::int64_t defaultMaxUnconsumedBytes = 1024 * 1024; // SSHService::maxUnconsumedOutput

    SSHShellHandler(int cols, int rows, DataCallback onData, CloseCallback onClose, ErrorCallback onError,
                    std::int64_t maxUnconsumedBytes = defaultMaxUnconsumedBytes);

    // On the channel's loop: the terminal has taken this many output bytes.
    void outputConsumed(std::int64_t bytes);
    std::int64_t unconsumedBytes() const noexcept { return unconsumed_; }

    void handlerAdded(net::ChannelHandlerContext& context) override;
    void handlerRemoved(net::ChannelHandlerContext& context) override;
    void channelActive(net::ChannelHandlerContext& context) override;
    void channelInactive(net::ChannelHandlerContext& context) override;
    void channelRead(net::ChannelHandlerContext& context, std::any message) override;
    void errorCaught(net::ChannelHandlerContext& context, std::exception_ptr error) override;
    void write(net::ChannelHandlerContext& context, std::any message, std::optional<net::Promise<void>> promise) override;
    void read(net::ChannelHandlerContext& context) override;

private:
    int cols_;
    int rows_;
    DataCallback onData_;
    CloseCallback onClose_;
    ErrorCallback onError_;
    std::int64_t maxUnconsumed_;
    std::int64_t unconsumed_ = 0;
    bool readHeld_ = false;
    net::ChannelHandlerContext* context_ = nullptr;
};

} // namespace vorel
