#include "InMemoryChannel.h"

#include "Net/ChannelError.h"
#include "Net/ChannelEvent.h"
#include "Net/ChannelOption.h"
#include "Net/EventLoop.h"
#include "Net/MessageTypeError.h"

namespace vorel::fuzz {

using vorel::net::ByteBuffer;
using vorel::net::ChannelError;
using vorel::net::Promise;

namespace {
std::exception_ptr channelError(ChannelError::Kind kind) { return std::make_exception_ptr(ChannelError(kind)); }
} // namespace

std::shared_ptr<InMemoryChannel> InMemoryChannel::create(std::shared_ptr<vorel::net::EventLoop> loop)
{
    return std::make_shared<InMemoryChannel>(Passkey{}, std::move(loop));
}

InMemoryChannel::InMemoryChannel(Passkey, std::shared_ptr<vorel::net::EventLoop> loop) : Channel(std::move(loop)) {}

void InMemoryChannel::activate()
{
    if (!open_ || active_) return;
    active_ = true;
    pipeline().fireChannelActive();
}

void InMemoryChannel::deliver(ByteBuffer bytes)
{
    if (!open_ || !active_ || inputClosed_) return;
    pipeline().fireChannelRead(std::move(bytes));
    if (open_) pipeline().fireChannelReadComplete();
}

void InMemoryChannel::peerClosed()
{
    if (!open_ || inputClosed_) return;
    inputClosed_ = true;
    if (!allowRemoteHalfClosure_ || outputClosed_) {
        closeNow(std::nullopt);
        return;
    }
    pipeline().fireUserInboundEventTriggered(vorel::net::ChannelEvent::inputClosed);
}

ByteBuffer InMemoryChannel::takeFlushed()
{
    ByteBuffer bytes = std::move(flushed_);
    flushed_ = ByteBuffer();
    return bytes;
}

void InMemoryChannel::write0(std::any message, std::optional<Promise<void>> promise)
{
    if (!open_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::ioOnClosedChannel));
        return;
    }
    if (outputClosed_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::outputClosed));
        return;
    }
    ByteBuffer bytes = vorel::net::messageAs<ByteBuffer>(message);
    unflushedBytes_ += bytes.readableBytes();
    unflushed_.push_back({std::move(bytes), std::move(promise)});
}

void InMemoryChannel::flush0()
{
    if (!open_ || unflushed_.empty()) return;
    std::vector<Promise<void>> written;
    for (auto& write : unflushed_) {
        flushed_.writeImmutableBuffer(write.bytes);
        if (write.promise) written.push_back(std::move(*write.promise));
    }
    unflushed_.clear();
    unflushedBytes_ = 0;
    // As a socket's writes do, these complete on a later turn, never inside the flush.
    if (!written.empty())
        eventLoop()->execute([written = std::move(written)] {
            for (const auto& promise : written) promise.succeed();
        });
}

void InMemoryChannel::close0(vorel::net::CloseMode mode, std::optional<Promise<void>> promise)
{
    if (!open_) {
        if (promise) promise->fail(channelError(ChannelError::Kind::alreadyClosed));
        return;
    }
    switch (mode) {
    case vorel::net::CloseMode::all:
        closeNow(std::move(promise));
        return;
    case vorel::net::CloseMode::output:
        if (outputClosed_) {
            if (promise) promise->fail(channelError(ChannelError::Kind::outputClosed));
            return;
        }
        flush0();
        outputClosed_ = true;
        if (promise) promise->succeed();
        pipeline().fireUserInboundEventTriggered(vorel::net::ChannelEvent::outputClosed);
        if (open_ && inputClosed_) closeNow(std::nullopt);
        return;
    case vorel::net::CloseMode::input:
        if (inputClosed_) {
            if (promise) promise->fail(channelError(ChannelError::Kind::inputClosed));
            return;
        }
        inputClosed_ = true;
        if (promise) promise->succeed();
        pipeline().fireUserInboundEventTriggered(vorel::net::ChannelEvent::inputClosed);
        if (open_ && outputClosed_) closeNow(std::nullopt);
        return;
    }
}

void InMemoryChannel::closeNow(std::optional<Promise<void>> promise)
{
    open_ = false;
    const bool wasActive = active_;
    active_ = false;
    const auto closed = channelError(ChannelError::Kind::ioOnClosedChannel);
    auto pending = std::move(unflushed_);
    unflushed_.clear();
    unflushedBytes_ = 0;
    for (auto& write : pending)
        if (write.promise) write.promise->fail(closed);
    if (promise) promise->succeed();
    if (wasActive) pipeline().fireChannelInactive();
    finishClose();
}

void InMemoryChannel::setOption0(std::string_view name, std::any value)
{
    if (name == vorel::net::ChannelOptions::autoRead.name)
        autoRead_ = std::any_cast<bool>(value);
    else if (name == vorel::net::ChannelOptions::allowRemoteHalfClosure.name)
        allowRemoteHalfClosure_ = std::any_cast<bool>(value);
    else if (name != vorel::net::ChannelOptions::tcpNoDelay.name && name != vorel::net::ChannelOptions::keepAlive.name)
        Channel::setOption0(name, std::move(value));
}

std::any InMemoryChannel::getOption0(std::string_view name) const
{
    if (name == vorel::net::ChannelOptions::autoRead.name) return autoRead_;
    if (name == vorel::net::ChannelOptions::allowRemoteHalfClosure.name) return allowRemoteHalfClosure_;
    return Channel::getOption0(name);
}

} // namespace vorel::fuzz
