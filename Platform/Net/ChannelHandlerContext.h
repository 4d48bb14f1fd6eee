#pragma once

#include "ChannelInvoker.h"
#include "CloseMode.h"
#include "Future.h"

#include <any>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace vorel::net {

class Channel;
class ChannelHandler;
class ChannelPipeline;
class EventLoop;

// A handler's place in one pipeline. fire* passes an inbound event to the next handler towards the tail;
// the outbound operations pass to the next handler towards the head. Event-loop thread only.
//
// A context stays usable after its handler was removed: events it passes on still reach the neighbours it
// had, so a handler may remove itself in the middle of an event. Once the channel itself is gone, a kept
// context passes nothing on and fails outbound operations with ChannelError::ioOnClosedChannel.
class ChannelHandlerContext : public ChannelInvoker, public std::enable_shared_from_this<ChannelHandlerContext> {
public:
    ChannelHandlerContext(ChannelPipeline& pipeline, std::shared_ptr<ChannelHandler> handler, std::string name);
    ChannelHandlerContext(const ChannelHandlerContext&) = delete;
    ChannelHandlerContext& operator=(const ChannelHandlerContext&) = delete;

    const std::string& name() const noexcept { return name_; }
    const std::shared_ptr<ChannelHandler>& handler() const noexcept { return handler_; }
    // Throws ChannelError::ioOnClosedChannel once the channel is gone.
    ChannelPipeline& pipeline() const;
    // Null once the channel is gone.
    std::shared_ptr<Channel> channel() const;
    const std::shared_ptr<EventLoop>& eventLoop() const noexcept { return loop_; }
    bool isRemoved() const noexcept { return removed_; }

private:
    friend class ChannelInvoker;
    friend class ChannelPipeline;

    void invokeChannelActive();
    void invokeChannelInactive();
    void invokeChannelRead(std::any message);
    void invokeChannelReadComplete();
    void invokeUserInboundEventTriggered(std::any event);
    void invokeErrorCaught(std::exception_ptr error) noexcept;
    void invokeChannelWritabilityChanged();
    void invokeWrite(std::any message, std::optional<Promise<void>> promise);
    void invokeFlush();
    void invokeRead();
    void invokeClose(CloseMode mode, std::optional<Promise<void>> promise);
    void invokeTriggerUserOutboundEvent(std::any event, std::optional<Promise<void>> promise);
    void outboundFailed(std::optional<Promise<void>>& promise, std::exception_ptr error);

    std::shared_ptr<ChannelHandlerContext> previousContext() const { return pipeline_ ? previous_.lock() : nullptr; }
    std::shared_ptr<ChannelHandlerContext> nextContext() const { return pipeline_ ? next_ : nullptr; }
    std::shared_ptr<ChannelHandlerContext> inboundTarget() const override { return nextContext(); }
    std::shared_ptr<ChannelHandlerContext> outboundTarget() const override { return previousContext(); }

    ChannelPipeline* pipeline_;
    std::shared_ptr<EventLoop> loop_;
    std::shared_ptr<ChannelHandler> handler_;
    std::string name_;
    std::shared_ptr<ChannelHandlerContext> next_;
    std::weak_ptr<ChannelHandlerContext> previous_;
    bool removed_ = false;
};

} // namespace vorel::net
