/*
 * Moves events and operations one step along a pipeline. Each call asks the subclass for its
 * target, inboundTarget() for events and outboundTarget() for operations, and runs the matching
 * invoke method there; the handler behind it decides whether to call back in here for the next
 * step. The whole trip is therefore one nested call chain on the loop. Without a target, events,
 * flushes and reads vanish, while operations with a promise fail it.
 */
#include "ChannelInvoker.h"

#include "ChannelError.h"
#include "ChannelHandlerContext.h"

namespace vorel::net {

namespace {
std::exception_ptr closedChannelError()
{
    return std::make_exception_ptr(ChannelError(ChannelError::Kind::ioOnClosedChannel));
}
} // namespace

void ChannelInvoker::fireChannelActive()
{
    // The local shared_ptr keeps the target context alive during the call, even if a handler
    // removes it from the pipeline meanwhile.
    if (auto next = inboundTarget()) next->invokeChannelActive();
}
void ChannelInvoker::fireChannelInactive()
{
    if (auto next = inboundTarget()) next->invokeChannelInactive();
}
void ChannelInvoker::fireChannelRead(std::any message)
{
    if (auto next = inboundTarget()) next->invokeChannelRead(std::move(message));
}
void ChannelInvoker::fireChannelReadComplete()
{
    if (auto next = inboundTarget()) next->invokeChannelReadComplete();
}
void ChannelInvoker::fireUserInboundEventTriggered(std::any event)
{
    if (auto next = inboundTarget()) next->invokeUserInboundEventTriggered(std::move(event));
}
void ChannelInvoker::fireErrorCaught(std::exception_ptr error)
{
    if (auto next = inboundTarget()) next->invokeErrorCaught(std::move(error));
}
void ChannelInvoker::fireChannelWritabilityChanged()
{
    if (auto next = inboundTarget()) next->invokeChannelWritabilityChanged();
}

void ChannelInvoker::write(std::any message, std::optional<Promise<void>> promise)
{
    if (auto previous = outboundTarget())
        previous->invokeWrite(std::move(message), std::move(promise));
    else if (promise)
        promise->fail(closedChannelError());
}
void ChannelInvoker::flush()
{
    // There is no promise to fail, so without a target the flush is dropped silently.
    if (auto previous = outboundTarget()) previous->invokeFlush();
}
void ChannelInvoker::writeAndFlush(std::any message, std::optional<Promise<void>> promise)
{
    write(std::move(message), std::move(promise));
    // Looks the target up afresh and runs even if the write failed, since a failure is told only
    // through the promise or errorCaught.
    flush();
}
void ChannelInvoker::read()
{
    if (auto previous = outboundTarget()) previous->invokeRead();
}
void ChannelInvoker::close(CloseMode mode, std::optional<Promise<void>> promise)
{
    if (auto previous = outboundTarget())
        previous->invokeClose(mode, std::move(promise));
    else if (promise)
        promise->fail(closedChannelError());
}
void ChannelInvoker::triggerUserOutboundEvent(std::any event, std::optional<Promise<void>> promise)
{
    if (auto previous = outboundTarget())
        previous->invokeTriggerUserOutboundEvent(std::move(event), std::move(promise));
    else if (promise)
        promise->fail(closedChannelError());
}

} // namespace vorel::net
