#pragma once

#include "CloseMode.h"
#include "Future.h"

#include <any>
#include <exception>
#include <memory>
#include <optional>

namespace vorel::net {

class ChannelHandlerContext;

// The inbound events and outbound operations that travel a pipeline, for both places they can start from:
// a handler's context and the pipeline itself. fire* passes an inbound event on towards the tail; the
// outbound operations travel towards the head. Where each begins is the subclass's to say. Event-loop
// thread only.
class ChannelInvoker {
public:
    void fireChannelActive();
    void fireChannelInactive();
    void fireChannelRead(std::any message);
    void fireChannelReadComplete();
    void fireUserInboundEventTriggered(std::any event);
    void fireErrorCaught(std::exception_ptr error);
    void fireChannelWritabilityChanged();

    // With no context left to take an operation (the channel is gone), its promise fails with
    // ChannelError::ioOnClosedChannel.
    void write(std::any message, std::optional<Promise<void>> promise = std::nullopt);
    void flush();
    void writeAndFlush(std::any message, std::optional<Promise<void>> promise = std::nullopt);
    void read();
    void close(CloseMode mode = CloseMode::all, std::optional<Promise<void>> promise = std::nullopt);
    void triggerUserOutboundEvent(std::any event, std::optional<Promise<void>> promise = std::nullopt);

protected:
    ChannelInvoker() = default;
    ~ChannelInvoker() = default;

private:
    // The context whose handler an inbound event reaches first; null when there is none.
    virtual std::shared_ptr<ChannelHandlerContext> inboundTarget() const = 0;
    // The context whose handler an outbound operation reaches first; null when there is none.
    virtual std::shared_ptr<ChannelHandlerContext> outboundTarget() const = 0;
};

} // namespace vorel::net
