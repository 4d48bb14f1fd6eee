#pragma once

#include "Net/ChannelHandler.h"

namespace vorel {

// Turns a "direct-tcpip" channel into a plain byte stream, so that a second
// SSH connection can run inside it: ordinary channel data is passed on as its
// byte buffer (extended data is dropped), written byte buffers become
// ordinary channel data.
class SSHChannelDataUnwrapper final : public net::ChannelHandler {
public:
    void channelRead(net::ChannelHandlerContext& context, std::any message) override;
    void write(net::ChannelHandlerContext& context, std::any message, std::optional<net::Promise<void>> promise) override;
};

} // namespace vorel
