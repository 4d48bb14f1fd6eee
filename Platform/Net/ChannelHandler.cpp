/*
 * Passes events and operations on unchanged, which is what a handler gets for each method it does
 * not override. The inbound methods call the context's matching fire function, which leads to the
 * next context towards the tail; the outbound ones call the context's operation of the same name,
 * which leads towards the head. An override that makes no such call ends the event at its own
 * stage.
 */
#include "ChannelHandler.h"

#include "ChannelHandlerContext.h"

namespace vorel::net {

void ChannelHandler::channelActive(ChannelHandlerContext& context) { context.fireChannelActive(); }
void ChannelHandler::channelInactive(ChannelHandlerContext& context) { context.fireChannelInactive(); }
void ChannelHandler::channelRead(ChannelHandlerContext& context, std::any message)
{
    context.fireChannelRead(std::move(message));
}
void ChannelHandler::channelReadComplete(ChannelHandlerContext& context) { context.fireChannelReadComplete(); }
void ChannelHandler::userInboundEventTriggered(ChannelHandlerContext& context, std::any event)
{
    context.fireUserInboundEventTriggered(std::move(event));
}
void ChannelHandler::errorCaught(ChannelHandlerContext& context, std::exception_ptr error)
{
    // A handler's own exception reaches its errorCaught first; this default is what moves it to
    // the next handler.
    context.fireErrorCaught(std::move(error));
}
void ChannelHandler::channelWritabilityChanged(ChannelHandlerContext& context) { context.fireChannelWritabilityChanged(); }

void ChannelHandler::write(ChannelHandlerContext& context, std::any message, std::optional<Promise<void>> promise)
{
    context.write(std::move(message), std::move(promise));
}
void ChannelHandler::flush(ChannelHandlerContext& context) { context.flush(); }
void ChannelHandler::read(ChannelHandlerContext& context) { context.read(); }
void ChannelHandler::close(ChannelHandlerContext& context, CloseMode mode, std::optional<Promise<void>> promise)
{
    context.close(mode, std::move(promise));
}
void ChannelHandler::triggerUserOutboundEvent(ChannelHandlerContext& context, std::any event,
                                              std::optional<Promise<void>> promise)
{
    context.triggerUserOutboundEvent(std::move(event), std::move(promise));
}

} // namespace vorel::net
