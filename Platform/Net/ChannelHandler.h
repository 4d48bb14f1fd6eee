#pragma once

#include "CloseMode.h"
#include "Future.h"

#include <any>
#include <exception>
#include <optional>

namespace vorel::net {

class ChannelHandlerContext;

// One stage of a channel pipeline. Every method passes the event on by default, so a handler overrides only
// what it acts on. Inbound events travel from the head (the network) towards the tail (the application);
// outbound operations travel from the tail towards the head. All calls happen on the channel's event loop.
//
// An exception thrown from an inbound method is delivered to the same handler's errorCaught; one thrown from
// an outbound method fails that operation's promise (or, without a promise, goes to errorCaught).
class ChannelHandler {
public:
    virtual ~ChannelHandler() = default;

    virtual void handlerAdded(ChannelHandlerContext&) {}
    virtual void handlerRemoved(ChannelHandlerContext&) {}

    // Inbound.
    virtual void channelActive(ChannelHandlerContext& context);
    virtual void channelInactive(ChannelHandlerContext& context);
    virtual void channelRead(ChannelHandlerContext& context, std::any message);
    virtual void channelReadComplete(ChannelHandlerContext& context);
    virtual void userInboundEventTriggered(ChannelHandlerContext& context, std::any event);
    virtual void errorCaught(ChannelHandlerContext& context, std::exception_ptr error);
    virtual void channelWritabilityChanged(ChannelHandlerContext& context);

    // Outbound.
    virtual void write(ChannelHandlerContext& context, std::any message, std::optional<Promise<void>> promise);
    virtual void flush(ChannelHandlerContext& context);
    virtual void read(ChannelHandlerContext& context);
    virtual void close(ChannelHandlerContext& context, CloseMode mode, std::optional<Promise<void>> promise);
    virtual void triggerUserOutboundEvent(ChannelHandlerContext& context, std::any event,
                                          std::optional<Promise<void>> promise);
};

} // namespace vorel::net
