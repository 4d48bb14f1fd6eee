#pragma once

#include "ChannelHandler.h"
#include "ChannelHandlerContext.h"
#include "ChannelInvoker.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::net {

class Channel;

// The ordered handlers of one channel, between a head (the channel itself: outbound operations end there)
// and a tail (inbound events nobody consumed end there and are dropped).
//
// Everything here runs on the channel's event loop; other threads use the loop's submit(). Handler names
// are unique in a pipeline; an empty name is replaced by a generated one.
//
// Inbound events fired here start at the head; the channel implementation fires them. Outbound operations
// started here begin at the tail.
class ChannelPipeline : public ChannelInvoker {
public:
    explicit ChannelPipeline(Channel& channel);
    ~ChannelPipeline();
    ChannelPipeline(const ChannelPipeline&) = delete;
    ChannelPipeline& operator=(const ChannelPipeline&) = delete;

    Channel& channel() const noexcept { return channel_; }

    // Adding calls the handler's handlerAdded. Throws std::invalid_argument for a duplicate or unknown name.
    void addLast(std::shared_ptr<ChannelHandler> handler, std::string name = {});
    void addFirst(std::shared_ptr<ChannelHandler> handler, std::string name = {});
    void addBefore(std::string_view baseName, std::shared_ptr<ChannelHandler> handler, std::string name = {});
    void addAfter(std::string_view baseName, std::shared_ptr<ChannelHandler> handler, std::string name = {});

    // Removing calls the handler's handlerRemoved. False when it is not in this pipeline.
    bool remove(std::string_view name);
    bool remove(const ChannelHandler& handler);
    // Removes every handler, head side first; each sees handlerRemoved. Channels call this when they end.
    void removeHandlers();

    std::shared_ptr<ChannelHandlerContext> context(std::string_view name) const;
    std::shared_ptr<ChannelHandlerContext> context(const ChannelHandler& handler) const;
    std::shared_ptr<ChannelHandler> handler(std::string_view name) const;
    // The first handler (from the head) of type H, or null.
    template <class H>
    std::shared_ptr<H> handler() const
    {
        for (auto context = head_->next_; context && context != tail_; context = context->next_)
            if (auto typed = std::dynamic_pointer_cast<H>(context->handler())) return typed;
        return nullptr;
    }
    template <class H>
    std::shared_ptr<ChannelHandlerContext> context() const
    {
        for (auto context = head_->next_; context && context != tail_; context = context->next_)
            if (std::dynamic_pointer_cast<H>(context->handler())) return context;
        return nullptr;
    }
    std::vector<std::string> names() const;

private:
    std::shared_ptr<ChannelHandlerContext> inboundTarget() const override { return head_; }
    std::shared_ptr<ChannelHandlerContext> outboundTarget() const override { return tail_->previousContext(); }
    std::shared_ptr<ChannelHandlerContext> makeContext(std::shared_ptr<ChannelHandler> handler, std::string name);
    void insertAfter(const std::shared_ptr<ChannelHandlerContext>& previous, std::shared_ptr<ChannelHandler> handler,
                     std::string name);
    void unlink(const std::shared_ptr<ChannelHandlerContext>& context);
    std::shared_ptr<ChannelHandlerContext> findContext(std::string_view name) const;
    void requireLoop() const;

    Channel& channel_;
    std::shared_ptr<ChannelHandlerContext> head_;
    std::shared_ptr<ChannelHandlerContext> tail_;
    // Every context ever made here, so the ones a handler kept can be cut off when the channel goes.
    std::vector<std::weak_ptr<ChannelHandlerContext>> madeContexts_;
    unsigned generatedNames_ = 0;
};

} // namespace vorel::net
