/*
 * Keeps a channel's handlers as a doubly linked chain of contexts between two fixed ends. Outbound
 * operations stop at the head, which calls the channel core through ChannelCoreAccess; inbound
 * events stop at the tail, which gives unconsumed messages and errors to the channel. The add
 * methods all come down to insertAfter, and removals to remove by name, so linking, loop checks
 * and handler callbacks each have one place. Next links own their context and previous links are
 * weak. Contexts are also tracked weakly, so that the destructor can cut off those that handlers
 * still hold.
 */
#include "ChannelPipeline.h"

#include "Channel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vorel::net {

namespace {

// The head ends every outbound operation in the channel core; inbound events pass through it unchanged.
class HeadHandler final : public ChannelHandler {
public:
    explicit HeadHandler(Channel& channel) : channel_(channel) {}
    void write(ChannelHandlerContext&, std::any message, std::optional<Promise<void>> promise) override;
    void flush(ChannelHandlerContext&) override;
    void read(ChannelHandlerContext&) override;
    void close(ChannelHandlerContext&, CloseMode mode, std::optional<Promise<void>> promise) override;
    void triggerUserOutboundEvent(ChannelHandlerContext&, std::any event, std::optional<Promise<void>> promise) override;

private:
    // A plain reference, because the channel owns the pipeline and through it this handler; a
    // shared_ptr back would keep the channel alive for ever.
    Channel& channel_;
};

// The tail ends every inbound event; messages and errors nobody consumed go to the channel, which drops them.
class TailHandler final : public ChannelHandler {
public:
    explicit TailHandler(Channel& channel) : channel_(channel) {}
    // An empty body is what ends the event: the base method would fire it onwards.
    void channelActive(ChannelHandlerContext&) override {}
    void channelInactive(ChannelHandlerContext&) override {}
    void channelRead(ChannelHandlerContext&, std::any message) override;
    void channelReadComplete(ChannelHandlerContext&) override {}
    void userInboundEventTriggered(ChannelHandlerContext&, std::any) override {}
    void errorCaught(ChannelHandlerContext&, std::exception_ptr error) override;
    void channelWritabilityChanged(ChannelHandlerContext&) override {}

private:
    Channel& channel_;
};

} // namespace

// The channel core is protected; the pipeline (a friend of Channel) forwards to it.
struct ChannelCoreAccess {
    static void write(Channel& c, std::any m, std::optional<Promise<void>> p) { c.write0(std::move(m), std::move(p)); }
    static void flush(Channel& c) { c.flush0(); }
    static void read(Channel& c) { c.read0(); }
    static void close(Channel& c, CloseMode mode, std::optional<Promise<void>> p) { c.close0(mode, std::move(p)); }
    static void userEvent(Channel& c, std::any e, std::optional<Promise<void>> p)
    {
        c.triggerUserOutboundEvent0(std::move(e), std::move(p));
    }
    static void unconsumed(Channel& c, std::any m) { c.inboundMessageReachedTail(std::move(m)); }
    static void unhandled(Channel& c, std::exception_ptr e) { c.errorReachedTail(std::move(e)); }
};

void HeadHandler::write(ChannelHandlerContext&, std::any message, std::optional<Promise<void>> promise)
{
    ChannelCoreAccess::write(channel_, std::move(message), std::move(promise));
}
void HeadHandler::flush(ChannelHandlerContext&) { ChannelCoreAccess::flush(channel_); }
void HeadHandler::read(ChannelHandlerContext&) { ChannelCoreAccess::read(channel_); }
void HeadHandler::close(ChannelHandlerContext&, CloseMode mode, std::optional<Promise<void>> promise)
{
    ChannelCoreAccess::close(channel_, mode, std::move(promise));
}
void HeadHandler::triggerUserOutboundEvent(ChannelHandlerContext&, std::any event, std::optional<Promise<void>> promise)
{
    ChannelCoreAccess::userEvent(channel_, std::move(event), std::move(promise));
}
void TailHandler::channelRead(ChannelHandlerContext&, std::any message)
{
    ChannelCoreAccess::unconsumed(channel_, std::move(message));
}
void TailHandler::errorCaught(ChannelHandlerContext&, std::exception_ptr error)
{
    ChannelCoreAccess::unhandled(channel_, std::move(error));
}

// The ends are built directly instead of through makeContext, so they get no handlerAdded call and
// are not in madeContexts_. From here on every handler has a neighbour on both sides, which
// insertAfter and unlink rely on.
ChannelPipeline::ChannelPipeline(Channel& channel) : channel_(channel)
{
    head_ = std::make_shared<ChannelHandlerContext>(*this, std::make_shared<HeadHandler>(channel), "head");
    tail_ = std::make_shared<ChannelHandlerContext>(*this, std::make_shared<TailHandler>(channel), "tail");
    head_->next_ = tail_;
    tail_->previous_ = head_;
}

ChannelPipeline::~ChannelPipeline()
{
    // Handlers may keep their contexts; cut those off so they cannot reach a channel that no longer exists.
    for (auto& weak : madeContexts_)
        if (auto context = weak.lock()) {
            // Walking the chain would miss contexts removed earlier but still held by someone,
            // hence the separate list. With pipeline_ null a context finds no neighbours, and
            // letting go of the handler breaks the cycle of a handler that stores its own context.
            context->pipeline_ = nullptr;
            context->handler_.reset();
        }
    // The two ends are not in madeContexts_ and have to be cut off separately.
    head_->pipeline_ = nullptr;
    tail_->pipeline_ = nullptr;
    // Break the chain iteratively; a long pipeline must not unwind recursively.
    auto context = std::move(head_->next_);
    while (context) context = std::move(context->next_);
}

// The links are changed without a lock, so a change from another thread would race with events
// under way. That is a programming error, and it ends the process instead of throwing.
void ChannelPipeline::requireLoop() const
{
    if (!channel_.eventLoop()->inEventLoop()) {
        std::fprintf(stderr, "[Net] A channel pipeline was changed off its event loop\n");
        std::abort();
    }
}

std::shared_ptr<ChannelHandlerContext> ChannelPipeline::makeContext(std::shared_ptr<ChannelHandler> handler, std::string name)
{
    if (!handler) throw std::invalid_argument("a pipeline handler must not be null");
    // Picks a free name: with the counter at 2 it tries "handler3", then "handler4" if a caller
    // already uses that one. The counter only goes up, so removing a handler does not free its
    // number. Names given by the caller are checked against "head" and "tail" explicitly because
    // findContext skips both ends.
    if (name.empty()) {
        do name = "handler" + std::to_string(++generatedNames_);
        while (findContext(name));
    } else if (findContext(name) || name == "head" || name == "tail") {
        throw std::invalid_argument("a handler named \"" + name + "\" is already in the pipeline");
    }
    // Drops entries whose context is gone; otherwise a channel that keeps swapping handlers would
    // grow this list without end.
    std::erase_if(madeContexts_, [](const auto& weak) { return weak.expired(); });
    auto context = std::make_shared<ChannelHandlerContext>(*this, std::move(handler), std::move(name));
    madeContexts_.push_back(context);
    return context;
}

void ChannelPipeline::insertAfter(const std::shared_ptr<ChannelHandlerContext>& previous,
                                  std::shared_ptr<ChannelHandler> handler, std::string name)
{
    requireLoop();
    // Everything that can reject the handler or its name happens before a link is touched, so a
    // throw here leaves the chain as it was.
    auto context = makeContext(std::move(handler), std::move(name));
    // Read first, because the last assignment below overwrites it. Inserting x into head, tail
    // sets x's links to head and tail, then points tail back and head forward to x.
    auto next = previous->next_;
    context->previous_ = previous;
    context->next_ = next;
    next->previous_ = context;
    previous->next_ = context;
    try {
        // Called once the context is linked, so the handler can already use it to reach its
        // neighbours.
        context->handler()->handlerAdded(*context);
    } catch (...) {
        // A handler that could not set itself up must not stay in the chain. It gets no
        // handlerRemoved call, and the caller sees the exception.
        unlink(context);
        throw;
    }
}

void ChannelPipeline::addLast(std::shared_ptr<ChannelHandler> handler, std::string name)
{
    // In an empty pipeline the tail's predecessor is the head, so the first handler needs no
    // special case.
    insertAfter(tail_->previous_.lock(), std::move(handler), std::move(name));
}

void ChannelPipeline::addFirst(std::shared_ptr<ChannelHandler> handler, std::string name)
{
    insertAfter(head_, std::move(handler), std::move(name));
}

void ChannelPipeline::addBefore(std::string_view baseName, std::shared_ptr<ChannelHandler> handler, std::string name)
{
    auto base = findContext(baseName);
    if (!base) throw std::invalid_argument("no handler named \"" + std::string(baseName) + "\" in the pipeline");
    // For the first handler this predecessor is the head. The ends cannot serve as a base
    // themselves, as findContext does not return them.
    insertAfter(base->previous_.lock(), std::move(handler), std::move(name));
}

void ChannelPipeline::addAfter(std::string_view baseName, std::shared_ptr<ChannelHandler> handler, std::string name)
{
    auto base = findContext(baseName);
    if (!base) throw std::invalid_argument("no handler named \"" + std::string(baseName) + "\" in the pipeline");
    insertAfter(base, std::move(handler), std::move(name));
}

// Taking a out of head, a, b, tail joins head and b, while a still points at both. The context
// must be in the chain and must not be an end, so that both neighbours exist.
void ChannelPipeline::unlink(const std::shared_ptr<ChannelHandlerContext>& context)
{
    auto previous = context->previous_.lock();
    auto next = context->next_;
    previous->next_ = next;
    next->previous_ = previous;
    // The removed context keeps its own links, so an event it is passing on still arrives.
    context->removed_ = true;
}

bool ChannelPipeline::remove(std::string_view name)
{
    requireLoop();
    auto context = findContext(name);
    if (!context) return false;
    // Unlinked before the callback, so new events already bypass the handler and a lookup by name
    // no longer finds it while handlerRemoved runs.
    unlink(context);
    auto handler = context->handler();
    try {
        handler->handlerRemoved(*context);
    } catch (...) {
        detail::reportCallbackException(std::current_exception());
    }
    // A handler that keeps its context would otherwise keep itself alive through it.
    context->handler_.reset();
    // Also true when handlerRemoved threw: the exception is only reported and the handler is out
    // either way.
    return true;
}

// Compares by address. If the same object was added twice, only the one nearest the head goes.
bool ChannelPipeline::remove(const ChannelHandler& handler)
{
    auto found = context(handler);
    return found && remove(found->name());
}

// Removes from the head end and reads the first link anew each round, since handlerRemoved may
// change the chain. Handlers added meanwhile are removed too, and the loop ends when head and tail
// are adjacent.
void ChannelPipeline::removeHandlers()
{
    requireLoop();
    while (head_->next_ != tail_) remove(head_->next_->name());
}

// Linear search between the ends, which are never returned, so looking up "head" or "tail" gives
// null.
std::shared_ptr<ChannelHandlerContext> ChannelPipeline::findContext(std::string_view name) const
{
    for (auto context = head_->next_; context && context != tail_; context = context->next_)
        if (context->name() == name) return context;
    return nullptr;
}

std::shared_ptr<ChannelHandlerContext> ChannelPipeline::context(std::string_view name) const { return findContext(name); }

std::shared_ptr<ChannelHandlerContext> ChannelPipeline::context(const ChannelHandler& handler) const
{
    for (auto context = head_->next_; context && context != tail_; context = context->next_)
        if (context->handler().get() == &handler) return context;
    return nullptr;
}

std::shared_ptr<ChannelHandler> ChannelPipeline::handler(std::string_view name) const
{
    auto context = findContext(name);
    return context ? context->handler() : nullptr;
}

// Lists names from head to tail without the two ends: addLast of a, then addFirst of b, gives b,
// a.
std::vector<std::string> ChannelPipeline::names() const
{
    std::vector<std::string> result;
    for (auto context = head_->next_; context && context != tail_; context = context->next_) result.push_back(context->name());
    return result;
}

} // namespace vorel::net
