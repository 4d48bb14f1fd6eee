#pragma once

#include "Net/ChannelHandler.h"
#include "Net/Future.h"
#include "SFTP/SFTPReplyRouter.h"
#include "SFTP/SFTPResponse.h"

#include <cstdint>

namespace vorel {

// The one handler in an SFTP channel's pipeline: turns the channel's data into
// replies for the requests that wait for them, and wraps outbound frames as
// channel data. Everything runs on the channel's event loop.
class SFTPChannelHandler final : public net::ChannelHandler {
public:
    explicit SFTPChannelHandler(net::Promise<void> handshake) : router_(std::move(handshake)) {}

    // Waits for the reply to `id`; fails at once when the channel is gone.
    void registerRequest(std::uint32_t id, net::Promise<SFTPResponse> promise);

    void handlerAdded(net::ChannelHandlerContext& context) override;
    void channelRead(net::ChannelHandlerContext& context, std::any message) override;
    void channelInactive(net::ChannelHandlerContext& context) override;
    void errorCaught(net::ChannelHandlerContext& context, std::exception_ptr error) override;
    void userInboundEventTriggered(net::ChannelHandlerContext& context, std::any event) override;
    void write(net::ChannelHandlerContext& context, std::any message, std::optional<net::Promise<void>> promise) override;

private:
    SFTPReplyRouter router_;
};

} // namespace vorel
