/*
 * Connects the SSH connection state machine to a network pipeline. Inbound bytes go to the state
 * machine, whose results are written back, passed to the channel multiplexer, raised as events or
 * answered through futures; outbound messages are framed by writeMessage, and the bytes go out on
 * a later flush. Channel openings and global requests wait in queues until the connection state
 * lets them go, and are retried after reads and after future answers. Fatal errors go through
 * connectionFailed, and removal from the pipeline fails whatever is still waiting. The code relies
 * on running on the channel's event loop.
 */
#include "WireSSH/Channels/WireSSHHandler.h"

#include "Net/Channel.h"
#include "Net/ChannelError.h"
#include "Net/ChannelHandlerContext.h"
#include "Net/EventLoop.h"
#include "Net/MessageTypeError.h"
#include "WireSSH/Channels/PeerStoppedReadingError.h"
#include "WireSSH/Channels/SSHChildChannel.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

namespace wiressh {

using vorel::net::ChannelError;
using vorel::net::Promise;
using State = SSHConnectionStateMachine::State;
using InboundResult = SSHConnectionStateMachine::StateMachineInboundProcessResult;

namespace {

std::exception_ptr channelError(ChannelError::Kind kind) { return std::make_exception_ptr(ChannelError(kind)); }

// States in which a new channel has to wait, not fail: the first key exchange and sign-in are
// still to finish. A state missing from this list and from isDisconnected counts as open for
// channels.
bool isBeforeActive(State state)
{
    return state == State::idle || state == State::sentVersion || state == State::keyExchange ||
           state == State::sentNewKeys || state == State::receivedNewKeys || state == State::userAuthentication;
}

bool isDisconnected(State state) { return state == State::receivedDisconnect || state == State::sentDisconnect; }

bool allowsChannels(State state) { return !isBeforeActive(state) && !isDisconnected(state); }

// An exception_ptr can be inspected only by rethrowing it. A null pointer must not be passed in,
// as rethrowing null is undefined.
bool isWireSSHError(const std::exception_ptr& error, WireSSHError::ErrorType type)
{
    try {
        std::rethrow_exception(error);
    } catch (const WireSSHError& e) {
        return e.type() == type;
    } catch (...) {
        return false;
    }
}

// A null error means success, and a missing promise means nobody asked for the outcome.
void completeWrite(const std::optional<Promise<void>>& promise, std::exception_ptr error)
{
    if (!promise) return;
    if (error)
        promise->fail(error);
    else
        promise->succeed();
}

// Reason codes for the disconnect message; sendDisconnect picks between them by the error's type.
constexpr std::uint32_t disconnectProtocolError = 2;
constexpr std::uint32_t disconnectKeyExchangeFailed = 3;

} // namespace

// The multiplexer gets a raw pointer to this handler, so it has to be told through
// parentHandlerRemoved before the handler goes away.
WireSSHHandler::WireSSHHandler(SSHConnectionRole role, vorel::net::ByteBufferAllocator allocator,
                               std::optional<SSHChildChannelInitializer> inboundChildChannelInitializer)
    : stateMachine_(std::move(role)), outboundFrameBuffer_(allocator.buffer(1024)),
      multiplexer_(std::make_shared<SSHChannelMultiplexer>(this, allocator, std::move(inboundChildChannelInitializer)))
{
}

WireSSHHandler::~WireSSHHandler()
{
    // handlerRemoved clears multiplexer_ after notifying it, so this runs only for a handler that
    // still has one, such as one that was never in a pipeline.
    if (multiplexer_) multiplexer_->parentHandlerRemoved();
}

SSHExecutor WireSSHHandler::executor() const
{
    WIRESSH_PRECONDITION(context_ != nullptr, "the connection runs only while the handler is in a pipeline");
    // The task runs at once when already on the loop, so a callback can run inside the call that
    // completes its promise. The lambda captures the loop and not the handler, so it stays usable
    // after the handler leaves the pipeline.
    return [loop = context_->eventLoop()](std::function<void()> task) {
        if (loop->inEventLoop())
            task();
        else
            loop->execute(std::move(task));
    };
}

// ---- writing -------------------------------------------------------------------------------------------------

void WireSSHHandler::writeMessage(const SSHMultiMessage& messages, std::optional<Promise<void>> promise)
{
    WIRESSH_PRECONDITION(context_ != nullptr, "writing without a pipeline");
    // One buffer is reused for all writes, so the previous write's frames have to be cleared
    // before new ones are appended.
    outboundFrameBuffer_.clear();
    const SSHExecutor run = executor();
    // Completions of messages held by earlier calls whose bytes go out with this buffer; they
    // share the outcome of this write.
    std::vector<SSHWriteCompletion> released;
    bool held = false;
    for (std::size_t index = 0; index < messages.size(); ++index) {
        // A message the state machine holds back (a re-exchange the peer started is under way) completes its
        // promise when its bytes are finally written, not with this write.
        SSHWriteCompletion completion;
        // The promise is tied to a single message only. With several messages in one call it can
        // complete only with the write as a whole.
        if (promise && messages.size() == 1)
            completion = [promise](std::exception_ptr error) { completeWrite(promise, error); };
        try {
            auto outcome = stateMachine_.processOutboundMessage(messages[index], outboundFrameBuffer_, run, completion);
            held = held || outcome.held;
            for (auto& releasedCompletion : outcome.releasedCompletions) released.push_back(std::move(releasedCompletion));
        } catch (...) {
            // What went into the buffer already advanced the sequence numbers and keys: it must reach the peer
            // or the stream is out of step.
            if (index > 0 || outboundFrameBuffer_.readableBytes() > 0) {
                auto written = outboundFrameBuffer_;
                auto bytesWritten = context_->eventLoop()->makePromise<void>();
                bytesWritten.future().whenComplete([released](const vorel::net::Result<void>& result) {
                    for (const auto& complete : released) complete(result.isFailure() ? result.error() : nullptr);
                });
                context_->write(std::move(written), bytesWritten);
            } else {
                // No bytes were produced, so there is no write to wait for and the released
                // completions fail with the exception itself.
                for (const auto& complete : released) complete(std::current_exception());
            }
            // The caller's own promise is left alone here; writeFromChannel and sendGlobalRequest
            // fail it when they catch this.
            throw;
        }
        // Tells channelReadComplete that a flush is due.
        pendingWrite_ = true;
    }
    // The message was kept back and nothing else was framed, so an empty write is avoided. The
    // promise lives on in the completion handed to the state machine.
    if (held && outboundFrameBuffer_.readableBytes() == 0) return;
    // The common case: no other completions depend on these bytes, so the promise goes straight to
    // the write.
    if (released.empty() && !held) {
        context_->write(outboundFrameBuffer_, std::move(promise));
        return;
    }
    auto bytesWritten = context_->eventLoop()->makePromise<void>();
    // When a message is held, its promise is left out here because its completion already carries
    // it; passing both would complete it twice. Otherwise the released completions run first, then
    // the caller's promise.
    bytesWritten.future().whenComplete([released = std::move(released), promise = held ? std::nullopt : promise](
                                           const vorel::net::Result<void>& result) {
        const std::exception_ptr error = result.isFailure() ? result.error() : nullptr;
        for (const auto& complete : released) complete(error);
        completeWrite(promise, error);
    });
    context_->write(outboundFrameBuffer_, bytesWritten);
}

void WireSSHHandler::flushNow()
{
    // Cleared before the flush, so a write made while flushing can set it again.
    pendingWrite_ = false;
    if (context_) context_->flush();
}

// Ends the connection once more bytes wait in the channel than the limit allows, and returns true
// only when this call did so. Exactly the limit is still accepted.
bool WireSSHHandler::failedOnUnsentBytes()
{
    if (failed_ || !context_) return false;
    const auto channel = context_->channel();
    const std::size_t unsent = channel ? channel->bufferedOutboundBytes() : 0;
    if (unsent <= maximumUnsentBytes_) return false;
    connectionFailed(std::make_exception_ptr(PeerStoppedReadingError(unsent)));
    return true;
}

// ---- backpressure --------------------------------------------------------------------------------------------

void WireSSHHandler::read(vorel::net::ChannelHandlerContext& context)
{
    const auto channel = context.channel();
    // Reading more would produce more answers for a peer that isn't taking the ones already
    // queued. The read is remembered, and channelWritabilityChanged issues it once the channel
    // drains. An inactive channel is let through.
    if (channel && channel->isActive() && !channel->isWritable()) {
        readHeld_ = true;
        return;
    }
    context.read();
}

void WireSSHHandler::channelWritabilityChanged(vorel::net::ChannelHandlerContext& context)
{
    const auto channel = context.channel();
    const bool writable = channel && channel->isWritable();
    if (multiplexer_) multiplexer_->parentChannelWritabilityChanged(writable);
    if (writable && readHeld_) {
        // Cleared before reading, because the read may come back into this handler and be held
        // anew.
        readHeld_ = false;
        context.read();
    }
    context.fireChannelWritabilityChanged();
}

// ---- pipeline events -----------------------------------------------------------------------------------------

void WireSSHHandler::handlerAdded(vorel::net::ChannelHandlerContext& context)
{
    context_ = context.shared_from_this();
    removed_ = false;
    // A handler added to a channel that is already active may have missed channelActive, so the
    // start steps run here. Both paths share them, and an empty result from start() makes a call
    // do nothing.
    if (auto channel = context.channel(); channel && channel->isActive()) runChannelActiveSteps();
}

void WireSSHHandler::channelActive(vorel::net::ChannelHandlerContext&) { runChannelActiveSteps(); }

void WireSSHHandler::runChannelActiveSteps()
{
    auto identification = stateMachine_.start();
    if (!identification) return;
    try {
        writeMessage(*identification, std::nullopt);
    } catch (...) {
        connectionFailed(std::current_exception());
        return;
    }
    flushNow();
    // Passed on only after our identification is written and flushed, so handlers behind this one
    // don't see the connection as active before that.
    context_->fireChannelActive();
}

void WireSSHHandler::channelRead(vorel::net::ChannelHandlerContext&, std::any message)
{
    auto bytes = vorel::net::messageAs<vorel::net::ByteBuffer>(message);
    // Set even when the bytes are then dropped, since it marks the read cycle that
    // channelReadComplete closes. Meanwhile flushFromChannel leaves flushing to that method.
    expectingChannelReadComplete_ = true;
    if (failed_) return;
    // Moved on, so the parser can take the read over and decrypt in it instead of copying it.
    stateMachine_.bufferInboundData(std::move(bytes));
    // One read can carry several messages, so the loop runs until the state machine has no result.
    // Both conditions are tested anew each round, because handling a message can fail the
    // connection or remove this handler.
    while (!failed_ && context_) {
        std::optional<InboundResult> result;
        try {
            result = stateMachine_.processInboundMessage(executor());
            if (!result) return;
            processInboundResult(std::move(*result));
            // Checked per message, so a single large read can't pile up answers far past the limit
            // before it is noticed.
            if (failedOnUnsentBytes()) return;
        } catch (...) {
            const auto error = std::current_exception();
            if (isWireSSHError(error, WireSSHError::ErrorType::unexpectedGlobalRequestResponse)) {
                // A stray reply is the peer's mistake, not a broken stream: report it and read on.
                context_->fireErrorCaught(error);
                continue;
            }
            connectionFailed(error);
            return;
        }
    }
}

// Acts on one state machine result. Errors thrown here reach channelRead, which decides whether
// they end the connection. Messages written here aren't flushed at once; channelReadComplete does
// that for the whole read.
void WireSSHHandler::processInboundResult(InboundResult result)
{
    std::visit(
        [this](auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, InboundResult::EmitMessage>) {
                writeMessage(value.message, std::nullopt);
            } else if constexpr (std::is_same_v<T, InboundResult::PossibleFutureMessage>) {
                // The answer may come long after this read. The weak pointer lets the handler be
                // destroyed meanwhile, and the late answer is then dropped.
                value.future.whenComplete(
                    [weak = weak_from_this()](const SSHResult<std::optional<SSHMultiMessage>>& outcome) {
                        if (auto self = weak.lock()) self->handleFutureMessage(outcome);
                    });
            } else if constexpr (std::is_same_v<T, InboundResult::ForwardToMultiplexer>) {
                if (multiplexer_) multiplexer_->receiveMessage(value.message);
            } else if constexpr (std::is_same_v<T, InboundResult::GlobalRequestResponse>) {
                handleGlobalRequestResponse(value);
            } else if constexpr (std::is_same_v<T, InboundResult::GlobalRequest>) {
                handleGlobalRequest(value.message);
            } else if constexpr (std::is_same_v<T, InboundResult::Event>) {
                context_->fireUserInboundEventTriggered(std::move(value.value));
            } else if constexpr (std::is_same_v<T, InboundResult::Disconnect>) {
                context_->close(vorel::net::CloseMode::all);
            }
        },
        result.value);
}

void WireSSHHandler::handleFutureMessage(const SSHResult<std::optional<SSHMultiMessage>>& result)
{
    // A late answer can arrive after failure or removal, when there is no longer a connection to
    // write to.
    if (failed_ || !context_) return;
    if (!result.hasValue()) {
        connectionFailed(result.error());
        return;
    }
    // Success without a message means there is nothing to send.
    if (!result.value()) return;
    try {
        writeMessage(*result.value(), std::nullopt);
    } catch (...) {
        connectionFailed(std::current_exception());
        return;
    }
    // This may run outside a read, when no channelReadComplete follows to flush for us.
    flushNow();
    // Our NEWKEYS (or a sign-in answer) may have made the connection active again outside any read: what
    // waited for that must go now, not with the next bytes the peer happens to send.
    createPendingChannelsIfPossible();
    sendPendingGlobalRequestsIfPossible();
}

void WireSSHHandler::channelReadComplete(vorel::net::ChannelHandlerContext&)
{
    // Runs while expectingChannelReadComplete_ is still true, so flushes requested by child
    // channels are skipped and their writes leave with the single flush below.
    if (multiplexer_) multiplexer_->parentChannelReadComplete();
    expectingChannelReadComplete_ = false;
    if (pendingWrite_) flushNow();
    createPendingChannelsIfPossible();
    sendPendingGlobalRequestsIfPossible();
}

void WireSSHHandler::channelInactive(vorel::net::ChannelHandlerContext&)
{
    if (multiplexer_) multiplexer_->parentChannelInactive();
    // Held messages wait for a key exchange that can't finish on a closed channel. Queued channels
    // and global requests are failed later, in handlerRemoved.
    stateMachine_.failHeldMessages(channelError(ChannelError::Kind::ioOnClosedChannel));
}

void WireSSHHandler::handlerRemoved(vorel::net::ChannelHandlerContext&)
{
    // Both flags change before anything is failed, because the callbacks may call back in. With no
    // context, writeFromChannel fails at once, as does a new global request; removed_ does the
    // same for a channel queued before the connection was active.
    context_.reset();
    removed_ = true;
    if (multiplexer_) {
        multiplexer_->parentHandlerRemoved();
        multiplexer_.reset();
    }
    const auto eof = channelError(ChannelError::Kind::eof);
    stateMachine_.failHeldMessages(eof);
    failPendingGlobalRequests(eof);
    failPendingGlobalRequestResponses(eof);
    failPendingChannelInitializations(eof);
}

void WireSSHHandler::connectionFailed(std::exception_ptr error)
{
    // The first error wins; later ones, including those raised while this one is handled, are
    // ignored.
    if (failed_ || !context_) return;
    failed_ = true;
    // This copy keeps the context alive for the close below, even if the handler is removed while
    // the disconnect is being sent.
    auto context = context_;
    context->fireErrorCaught(error);
    if (!context_) return; // a handler behind removed us while handling the error
    sendDisconnect(error);
    context->close(vorel::net::CloseMode::all);
}

// Best effort: the peer learns why we leave when the protocol has a place for it (from the key exchange on).
void WireSSHHandler::sendDisconnect(const std::exception_ptr& cause)
{
    const State state = stateMachine_.state();
    // Before the key exchange there is no place for a disconnect message, and after one was sent
    // or received another would be pointless.
    if (state == State::idle || state == State::sentVersion || isDisconnected(state)) return;
    const bool keyExchange = isWireSSHError(cause, WireSSHError::ErrorType::keyExchangeNegotiationFailure);
    SSHMessage::DisconnectMessage message{keyExchange ? disconnectKeyExchangeFailed : disconnectProtocolError,
                                          keyExchange ? "Key exchange failed" : "Protocol error", ""};
    try {
        writeMessage(SSHMultiMessage(message), std::nullopt);
        flushNow();
    } catch (...) {
        // The connection is being closed anyway.
    }
}

// ---- channels ------------------------------------------------------------------------------------------------

std::shared_ptr<vorel::net::Channel> WireSSHHandler::parentChannel() const
{
    return context_ ? context_->channel() : nullptr;
}

void WireSSHHandler::writeFromChannel(const SSHMessage& message, std::optional<Promise<void>> promise)
{
    // Without a pipeline the write fails through its promise and doesn't throw, so a channel has
    // one way to learn of errors. The same holds for the catch below.
    if (!context_) {
        completeWrite(promise, channelError(ChannelError::Kind::ioOnClosedChannel));
        return;
    }
    try {
        writeMessage(SSHMultiMessage(message), promise);
    } catch (...) {
        completeWrite(promise, std::current_exception());
        return;
    }
    // Channel writes count toward the limit too, not only answers to what the peer sent.
    failedOnUnsentBytes();
}

void WireSSHHandler::flushFromChannel()
{
    // channelReadComplete is still to come and flushes everything written during the read at once.
    if (expectingChannelReadComplete_) return;
    if (context_) context_->flush();
}

void WireSSHHandler::createChannel(std::optional<ChannelPromise> promise, SSHChannelType type,
                                   std::optional<SSHChildChannelInitializer> initializer)
{
    // Requests always go through the queue, even when they can be served at once, which keeps them
    // in the order they were made.
    pendingChannelInitializations_.push_back({std::move(promise), std::move(type), std::move(initializer)});
    createPendingChannelsIfPossible();
}

// Creates, keeps or fails the queued channels according to the connection state. It is called
// again after each read cycle and each future answer sent, so a channel requested during sign-in
// opens as soon as the connection is ready.
void WireSSHHandler::createPendingChannelsIfPossible()
{
    const State state = stateMachine_.state();
    if (isBeforeActive(state)) {
        // Nothing would ever run the queue again once the handler has left its pipeline.
        if (removed_) failPendingChannelInitializations(channelError(ChannelError::Kind::eof));
        return;
    }
    if (pendingChannelInitializations_.empty()) return;
    if (allowsChannels(state) && multiplexer_) {
        while (!pendingChannelInitializations_.empty()) {
            // The entry leaves the queue before its channel is created, so an initializer that
            // asks for another channel can come back in here without handling this entry twice.
            auto entry = std::move(pendingChannelInitializations_.front());
            pendingChannelInitializations_.pop_front();
            std::shared_ptr<SSHChildChannel> child;
            try {
                child = multiplexer_->createChildChannel(std::move(entry.initializer));
            } catch (...) {
                if (entry.promise) entry.promise->fail(std::current_exception());
                // A failing initializer costs only its own entry; the rest are still tried.
                continue;
            }
            child->configure(std::move(entry.promise), std::move(entry.type));
        }
        return;
    }
    // The state still permits channels, but the multiplexer is gone because the handler was
    // removed, hence a different error from the one after a disconnect.
    if (allowsChannels(state)) {
        failPendingChannelInitializations(std::make_exception_ptr(
            WireSSHError::protocolViolation("channel", "Opening new channel after channel shutdown")));
        return;
    }
    failPendingChannelInitializations(
        std::make_exception_ptr(WireSSHError(WireSSHError::ErrorType::creatingChannelAfterClosure)));
}

void WireSSHHandler::failPendingChannelInitializations(const std::exception_ptr& error)
{
    // The queue is emptied before promises fail, since a callback may request a new channel and
    // change the queue during the loop. The other fail methods do the same.
    auto entries = std::move(pendingChannelInitializations_);
    pendingChannelInitializations_.clear();
    for (auto& entry : entries)
        if (entry.promise) entry.promise->fail(error);
}

// ---- global requests -----------------------------------------------------------------------------------------

void WireSSHHandler::sendTCPForwardingRequest(
    GlobalRequest::TCPForwardingRequest request,
    std::optional<Promise<GlobalRequest::TCPForwardingResponse>> promise)
{
    using Message = SSHMessage::GlobalRequestMessage;
    std::optional<Message::RequestType> type;
    if (const auto* listen = std::get_if<GlobalRequest::TCPForwardingRequest::Listen>(&request.value)) {
        // A negative port would wrap to a huge value in the unsigned conversion below; port 0 is
        // allowed.
        WIRESSH_PRECONDITION(listen->port >= 0, "forwarding port out of range");
        type = Message::TcpipForward{listen->host, std::uint32_t(listen->port)};
    } else {
        const auto& cancel = std::get<GlobalRequest::TCPForwardingRequest::Cancel>(request.value);
        WIRESSH_PRECONDITION(cancel.port >= 0, "forwarding port out of range");
        type = Message::CancelTcpipForward{cancel.host, std::uint32_t(cancel.port)};
    }
    // A reply is requested even when the caller gave no promise. Its slot is then empty but still
    // takes its place among the expected replies.
    Message message{true, std::move(*type)};
    std::optional<PendingGlobalRequestResponse> response;
    if (promise) response = TCPForwardingReply{std::move(*promise)};
    pendingGlobalRequests_.push_back({std::move(message), std::move(response)});
    sendPendingGlobalRequestsIfPossible();
}

void WireSSHHandler::sendPendingGlobalRequestsIfPossible()
{
    if (!context_) {
        failPendingGlobalRequests(channelError(ChannelError::Kind::ioOnClosedChannel));
        return;
    }
    // Stricter than for channels: global requests go out only in the active state. In another
    // state they stay queued until a later call.
    if (stateMachine_.state() != State::active || pendingGlobalRequests_.empty()) return;
    while (!pendingGlobalRequests_.empty() && context_) {
        auto request = std::move(pendingGlobalRequests_.front());
        pendingGlobalRequests_.pop_front();
        sendGlobalRequest(std::move(request));
    }
    flushNow();
}

void WireSSHHandler::sendGlobalRequest(PendingGlobalRequest request)
{
    const bool wantReply = request.message.wantReply;
    // The write callback and the reply queue share this slot. Whichever settles the request
    // empties it, so the promise is completed only once.
    auto slot = std::make_shared<std::optional<PendingGlobalRequestResponse>>(std::move(request.response));
    auto written = context_->eventLoop()->makePromise<void>();
    written.future().whenComplete([weak = weak_from_this(), wantReply, slot](const vorel::net::Result<void>& result) {
        if (auto self = weak.lock()) {
            // A strong pointer would tie the handler's lifetime to a pending write. If the handler
            // is already gone, the else branch settles the promise, since nobody else will.
            self->globalRequestWritten(result, wantReply, slot);
        } else if (*slot) {
            auto response = std::move(**slot);
            slot->reset();
            std::visit([](auto& reply) { reply.promise.fail(channelError(ChannelError::Kind::eof)); }, response);
        }
    });
    try {
        writeMessage(SSHMultiMessage(request.message), written);
    } catch (...) {
        // Failing the write promise settles the request through the callback above. The slot isn't
        // queued, so it can't absorb the reply to a later request.
        written.fail(std::current_exception());
        return;
    }
    // The request is in the outbound stream now; its reply may arrive before the write completes.
    if (wantReply) pendingGlobalRequestResponses_.push_back(slot);
}

void WireSSHHandler::globalRequestWritten(const vorel::net::Result<void>& result, bool wantReply,
                                          const std::shared_ptr<std::optional<PendingGlobalRequestResponse>>& slot)
{
    if (!*slot) return; // answered already, or nobody waits
    if (result.isFailure()) {
        // The slot keeps its place among the replies; nobody waits on it any more.
        auto response = std::move(**slot);
        slot->reset();
        std::visit([&](auto& reply) { reply.promise.fail(result.error()); }, response);
        return;
    }
    // A successful write proves only that the request left; the peer's answer decides the outcome.
    if (wantReply) return; // the reply completes it
    auto response = std::move(**slot);
    slot->reset();
    // With no reply to wait for, the write itself is the success, reported with no bound port or
    // no data.
    if (auto* forwarding = std::get_if<TCPForwardingReply>(&response))
        forwarding->promise.succeed(GlobalRequest::TCPForwardingResponse{});
    else
        std::get<UnknownReply>(response).promise.succeed(std::optional<vorel::net::ByteBuffer>{});
}

// Hands a reply to the oldest request still expecting one. If A has a promise and B has none, the
// first reply settles A, and the second removes B's empty slot and is dropped.
void WireSSHHandler::handleGlobalRequestResponse(const InboundResult::GlobalRequestResponse& reply)
{
    // channelRead catches this error type, reports it and goes on reading.
    if (pendingGlobalRequestResponses_.empty())
        throw WireSSHError(WireSSHError::ErrorType::unexpectedGlobalRequestResponse);
    auto slot = std::move(pendingGlobalRequestResponses_.front());
    pendingGlobalRequestResponses_.pop_front();
    if (!*slot) return; // nobody waits for this one (the liveness probe), or its write failed
    auto pending = std::move(*slot);
    // Emptied before the promise completes, so a write callback arriving later finds nothing left
    // to settle.
    slot->reset();
    const auto* success = std::get_if<InboundResult::GlobalRequestResponse::Success>(&reply.value);
    if (!success) {
        const auto refused = std::make_exception_ptr(WireSSHError(WireSSHError::ErrorType::globalRequestRefused));
        std::visit([&](auto& waiting) { waiting.promise.fail(refused); }, *pending);
        return;
    }
    const vorel::net::ByteBuffer& data = success->message.buffer;
    if (auto* forwarding = std::get_if<TCPForwardingReply>(&*pending)) {
        GlobalRequest::TCPForwardingResponse response;
        // Reads at the reader index without consuming the data. If no integer can be read,
        // boundPort stays unset and the request still succeeds.
        if (auto port = data.getInteger<std::uint32_t>(data.readerIndex())) response.boundPort = int(*port);
        forwarding->promise.succeed(response);
    } else {
        std::get<UnknownReply>(*pending).promise.succeed(std::optional<vorel::net::ByteBuffer>(data));
    }
}

void WireSSHHandler::handleGlobalRequest(const SSHMessage::GlobalRequestMessage& message)
{
    if (!context_) return;
    using Message = SSHMessage::GlobalRequestMessage;
    std::optional<GlobalRequest::TCPForwardingRequest> request;
    if (const auto* listen = std::get_if<Message::TcpipForward>(&message.type))
        request = GlobalRequest::TCPForwardingRequest{
            GlobalRequest::TCPForwardingRequest::Listen{listen->addressToBind, int(listen->port)}};
    else if (const auto* cancel = std::get_if<Message::CancelTcpipForward>(&message.type))
        request = GlobalRequest::TCPForwardingRequest{
            GlobalRequest::TCPForwardingRequest::Cancel{cancel->addressToBind, int(cancel->port)}};
    // Other kinds of request aren't supported: they are refused if the peer wants a reply and
    // ignored otherwise.
    if (!request) {
        if (message.wantReply) writeMessage(SSHMultiMessage(SSHMessage::RequestFailureMessage{}), std::nullopt);
        return;
    }
    SSHPromise<GlobalRequest::TCPForwardingResponse> decision(executor());
    // The delegate may decide later, so the handler is held weakly. The callback is attached
    // before the delegate runs, and the delegate is asked even when the peer wants no reply.
    decision.future().whenComplete([weak = weak_from_this(), wantReply = message.wantReply](
                                       const SSHResult<GlobalRequest::TCPForwardingResponse>& result) {
        if (auto self = weak.lock()) self->sendGlobalRequestResponse(result, wantReply);
    });
    stateMachine_.role().globalRequestDelegate()->tcpForwardingRequest(*request, this, decision);
}

void WireSSHHandler::sendGlobalRequestResponse(const SSHResult<GlobalRequest::TCPForwardingResponse>& result,
                                               bool wantReply)
{
    if (!wantReply || !context_ || failed_) return;
    std::optional<SSHMessage> reply;
    if (result.hasValue()) {
        const auto& port = result.value().boundPort;
        vorel::net::ByteBuffer data;
        // Port 2222 gives a success with four bytes of data and an unset port a success with none.
        // A port of -1 leaves reply empty, so it becomes a failure, as a failed result does.
        if (port && *port >= 0) data.writeInteger(std::uint32_t(*port));
        if (!port || *port >= 0) reply = SSHMessage::RequestSuccessMessage{data};
    }
    if (!reply) reply = SSHMessage::RequestFailureMessage{};
    try {
        writeMessage(SSHMultiMessage(*reply), std::nullopt);
    } catch (...) {
        connectionFailed(std::current_exception());
        return;
    }
    // The decision may come outside a read, so the reply is flushed here.
    flushNow();
}

void WireSSHHandler::failPendingGlobalRequests(const std::exception_ptr& error)
{
    auto requests = std::move(pendingGlobalRequests_);
    pendingGlobalRequests_.clear();
    for (auto& request : requests)
        if (request.response) std::visit([&](auto& reply) { reply.promise.fail(error); }, *request.response);
}

void WireSSHHandler::failPendingGlobalRequestResponses(const std::exception_ptr& error)
{
    auto slots = std::move(pendingGlobalRequestResponses_);
    pendingGlobalRequestResponses_.clear();
    for (auto& slot : slots) {
        // Empty slots were settled earlier or had no promise.
        if (!*slot) continue;
        auto response = std::move(**slot);
        // The slot is shared with a write callback that may still be pending; left full, it would
        // let that callback complete the promise a second time.
        slot->reset();
        std::visit([&](auto& reply) { reply.promise.fail(error); }, response);
    }
}

} // namespace wiressh
