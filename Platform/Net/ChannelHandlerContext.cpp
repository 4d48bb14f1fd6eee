/*
 * Runs one handler for one event and contains what it throws. A neighbour's fire function or
 * outbound operation picks this context as its target and calls the matching invoke method, which
 * calls the handler with this context; the handler then passes the event on through the same
 * context. Exceptions stop here, so the caller further back in the pipeline does not see them:
 * they become an errorCaught call or a failed promise. The pipeline owns the links and clears
 * pipeline_ when it is destroyed, after which the context has no neighbours.
 */
#include "ChannelHandlerContext.h"

#include "Channel.h"
#include "ChannelError.h"
#include "ChannelHandler.h"
#include "ChannelPipeline.h"

namespace vorel::net {

// The loop is copied out of the channel so that eventLoop() still answers after pipeline_ has been
// cleared.
ChannelHandlerContext::ChannelHandlerContext(ChannelPipeline& pipeline, std::shared_ptr<ChannelHandler> handler,
                                             std::string name)
    : pipeline_(&pipeline), loop_(pipeline.channel().eventLoop()), handler_(std::move(handler)), name_(std::move(name))
{
}

ChannelPipeline& ChannelHandlerContext::pipeline() const
{
    if (!pipeline_) throw ChannelError(ChannelError::Kind::ioOnClosedChannel);
    return *pipeline_;
}

// Locks a weak reference, as shared_from_this would throw when no shared_ptr owns the channel any
// more, for example while its destructor runs. Callers must check for null.
std::shared_ptr<Channel> ChannelHandlerContext::channel() const
{
    return pipeline_ ? pipeline_->channel().weak_from_this().lock() : nullptr;
}

// --- invoking this context's handler ------------------------------------------------------------------------
// The handler is held for the length of each call, so it may remove itself (or be removed) while it runs. A
// removed context has let go of its handler; an event that still reaches it passes straight on.

void ChannelHandlerContext::invokeChannelActive()
{
    auto handler = handler_;
    if (!handler) return fireChannelActive();
    try {
        handler->channelActive(*this);
    } catch (...) {
        // The next context catches its own handler's exceptions in the same way, so what arrives
        // here was thrown by this handler and goes to its own errorCaught, not to the neighbour's.
        invokeErrorCaught(std::current_exception());
    }
}
void ChannelHandlerContext::invokeChannelInactive()
{
    auto handler = handler_;
    if (!handler) return fireChannelInactive();
    try {
        handler->channelInactive(*this);
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}
void ChannelHandlerContext::invokeChannelRead(std::any message)
{
    auto handler = handler_;
    if (!handler) return fireChannelRead(std::move(message));
    try {
        handler->channelRead(*this, std::move(message));
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}
void ChannelHandlerContext::invokeChannelReadComplete()
{
    auto handler = handler_;
    if (!handler) return fireChannelReadComplete();
    try {
        handler->channelReadComplete(*this);
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}
void ChannelHandlerContext::invokeUserInboundEventTriggered(std::any event)
{
    auto handler = handler_;
    if (!handler) return fireUserInboundEventTriggered(std::move(event));
    try {
        handler->userInboundEventTriggered(*this, std::move(event));
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}
// Last stop for inbound failures, hence noexcept: a throwing errorCaught is reported and not sent
// to another handler, which also keeps a failing handler from being called again for its own
// error.
void ChannelHandlerContext::invokeErrorCaught(std::exception_ptr error) noexcept
{
    auto handler = handler_;
    if (!handler) return fireErrorCaught(std::move(error));
    try {
        handler->errorCaught(*this, std::move(error));
    } catch (...) {
        // An error handler that fails has nobody left to tell.
        detail::reportCallbackException(std::current_exception());
    }
}
void ChannelHandlerContext::invokeChannelWritabilityChanged()
{
    auto handler = handler_;
    if (!handler) return fireChannelWritabilityChanged();
    try {
        handler->channelWritabilityChanged(*this);
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}

// Reports a failed operation once: through the promise when the caller gave one, otherwise through
// this handler's errorCaught.
void ChannelHandlerContext::outboundFailed(std::optional<Promise<void>>& promise, std::exception_ptr error)
{
    if (promise)
        promise->fail(error);
    else
        invokeErrorCaught(error);
}

void ChannelHandlerContext::invokeWrite(std::any message, std::optional<Promise<void>> promise)
{
    auto handler = handler_;
    // This is the inherited write, which starts at the neighbour towards the head, so a removed
    // context does not call itself again.
    if (!handler) return write(std::move(message), std::move(promise));
    // A copy of the promise survives the move into the handler, to fail it if the handler throws.
    auto kept = promise;
    try {
        handler->write(*this, std::move(message), std::move(promise));
    } catch (...) {
        outboundFailed(kept, std::current_exception());
    }
}
// Flush and read carry no promise, so a throw from either has only errorCaught to go to.
void ChannelHandlerContext::invokeFlush()
{
    auto handler = handler_;
    if (!handler) return flush();
    try {
        handler->flush(*this);
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}
void ChannelHandlerContext::invokeRead()
{
    auto handler = handler_;
    if (!handler) return read();
    try {
        handler->read(*this);
    } catch (...) {
        invokeErrorCaught(std::current_exception());
    }
}
void ChannelHandlerContext::invokeClose(CloseMode mode, std::optional<Promise<void>> promise)
{
    auto handler = handler_;
    if (!handler) return close(mode, std::move(promise));
    // Copied before the move below empties the optional; the catch block needs it to fail the
    // close.
    auto kept = promise;
    try {
        handler->close(*this, mode, std::move(promise));
    } catch (...) {
        outboundFailed(kept, std::current_exception());
    }
}
void ChannelHandlerContext::invokeTriggerUserOutboundEvent(std::any event, std::optional<Promise<void>> promise)
{
    auto handler = handler_;
    if (!handler) return triggerUserOutboundEvent(std::move(event), std::move(promise));
    auto kept = promise;
    try {
        handler->triggerUserOutboundEvent(*this, std::move(event), std::move(promise));
    } catch (...) {
        // The error goes to whoever triggered the event, and errorCaught sees it only if no
        // promise was given.
        outboundFailed(kept, std::current_exception());
    }
}

} // namespace vorel::net
