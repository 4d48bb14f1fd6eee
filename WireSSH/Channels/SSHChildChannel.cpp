/*
 * Runs one SSH channel as a child of the connection's channel, between its own pipeline and a
 * multiplexer held weakly. Inbound messages go through the state machine first and then to a
 * handler, which queues reads or replies. Outbound messages go through processOutboundMessage(),
 * which asks the state machine, queues the message and acts on it; deliverMessagesToMultiplexer()
 * later hands the queue over. User writes wait for a flush, for window space and for a writable
 * parent. Teardown takes one of two paths, finishCleanClose() or errorEncountered(), and didClose_
 * lets just the first of them run.
 */
#include "WireSSH/Channels/SSHChildChannel.h"

#include "Net/ChannelError.h"
#include "Net/ChannelEvent.h"
#include "Net/ChannelOption.h"
#include "Net/MessageTypeError.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Channels/SSHChildChannelOptions.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

#include <algorithm>
#include <string>

namespace wiressh {

using vorel::net::ChannelError;
using vorel::net::CloseMode;
using vorel::net::Promise;
using Phase = ChildChannelStateMachine::Phase;
using ChannelPromise = Promise<std::shared_ptr<vorel::net::Channel>>;

namespace {

std::exception_ptr channelError(ChannelError::Kind kind) { return std::make_exception_ptr(ChannelError(kind)); }

// Completes the promise but does not clear the optional, so a caller that keeps it must reset or
// discard it to avoid completing it twice.
void failPromise(std::optional<Promise<void>>& promise, const std::exception_ptr& error)
{
    if (promise) promise->fail(error);
}

// True once the open handshake is done and until either side has sent its CHANNEL_CLOSE. An
// end-of-file in one or both directions still counts as open, because window adjustments and
// request replies may be sent then.
bool isOpenPhase(Phase phase)
{
    return phase == Phase::active || phase == Phase::halfClosedLocal || phase == Phase::halfClosedRemote ||
           phase == Phase::quiescent;
}

// Data that arrived before a close may still be read after one side has closed. Phase::closed is
// left out because the teardown methods drain the read queue themselves.
bool canDeliverReads(Phase phase)
{
    return isOpenPhase(phase) || phase == Phase::closedRemotely || phase == Phase::closedLocally;
}

std::uint32_t sizeOf(const SSHChannelData& data) { return data.data.readableBytes(); }

// The largest maximum packet we announce, and the largest the framework will send in one data message.
constexpr std::uint32_t ourMaximumPacketSize = 1u << 24;

} // namespace

std::shared_ptr<SSHChildChannel> SSHChildChannel::create(vorel::net::ByteBufferAllocator allocator,
                                                         std::shared_ptr<vorel::net::Channel> parent,
                                                         std::weak_ptr<SSHChannelMultiplexer> multiplexer,
                                                         std::optional<SSHChildChannelInitializer> initializer,
                                                         std::uint32_t localChannelID, std::uint32_t targetWindowSize,
                                                         std::uint32_t initialOutboundWindowSize)
{
    // Instances must be owned by a shared_ptr, since the asynchronous callbacks below hold self()
    // to keep the channel alive until they run.
    return std::make_shared<SSHChildChannel>(Passkey{}, allocator, std::move(parent), std::move(multiplexer),
                                             std::move(initializer), localChannelID, targetWindowSize,
                                             initialOutboundWindowSize);
}

SSHChildChannel::SSHChildChannel(Passkey, vorel::net::ByteBufferAllocator, std::shared_ptr<vorel::net::Channel> parent,
                                 std::weak_ptr<SSHChannelMultiplexer> multiplexer,
                                 std::optional<SSHChildChannelInitializer> initializer, std::uint32_t localChannelID,
                                 std::uint32_t targetWindowSize, std::uint32_t initialOutboundWindowSize)
    : Channel(parent->eventLoop()), multiplexer_(std::move(multiplexer)), state_(localChannelID),
      windowManager_(targetWindowSize), writabilityManager_(parent->isWritable()), parent_(std::move(parent)),
      initializer_(std::move(initializer))
{
    // The returned writability change is dropped because there is no active pipeline to tell yet.
    // activate() compares the manager with isWritable() and reports the difference then.
    if (initialOutboundWindowSize > 0) writabilityManager_.outboundWindowIncremented(initialOutboundWindowSize);
}

SSHChildChannel::~SSHChildChannel() = default;

std::optional<vorel::net::SocketAddress> SSHChildChannel::localAddress() const
{
    return parent_ ? parent_->localAddress() : std::nullopt;
}

std::optional<vorel::net::SocketAddress> SSHChildChannel::remoteAddress() const
{
    return parent_ ? parent_->remoteAddress() : std::nullopt;
}

// Messages to the peer must carry the peer's id for this channel, not ours. It is known only after
// the peer's CHANNEL_OPEN or its confirmation, so calling this earlier is a precondition failure.
std::uint32_t SSHChildChannel::peerChannelID() const
{
    const auto id = state_.remoteChannelID();
    WIRESSH_PRECONDITION(id.has_value(), "a message to the peer before the peer's channel id is known");
    return *id;
}

// ---- lifecycle -----------------------------------------------------------------------------------------------

void SSHChildChannel::configure(std::optional<ChannelPromise> promise, SSHChannelType type)
{
    type_ = type;
    // Setup is a chain of three steps: take over the parent's auto-read setting, run the
    // initializer, then send the open or the confirmation. Each step can finish later than this
    // call, so the lambdas hold self and a copy of the promise. A failure in any of them ends in
    // sendOpenFailure().
    auto autoReadFuture = parent_->getOption(vorel::net::ChannelOptions::autoRead);
    autoReadFuture.whenComplete([self = self(), promise, type](const vorel::net::Result<bool>& autoRead) {
        if (autoRead.isFailure()) {
            self->sendOpenFailure(autoRead.error(), promise);
            return;
        }
        self->autoRead_ = autoRead.value();
        // Moving the initializer out and resetting the member means it runs at most once, and
        // whatever it captured is released when this callback ends.
        auto initializer = std::move(self->initializer_);
        self->initializer_.reset();
        std::optional<vorel::net::Future<void>> setUp;
        try {
            // An initializer may throw instead of returning a failed future. The catch sends both
            // kinds of failure down the same path.
            setUp = initializer ? (*initializer)(self, type) : self->eventLoop()->makeSucceededFuture();
        } catch (...) {
            self->sendOpenFailure(std::current_exception(), promise);
            return;
        }
        setUp->whenComplete([self, promise](const vorel::net::Result<void>& result) {
            if (result.isSuccess())
                self->sendOpenOrConfirmation(promise);
            else
                self->sendOpenFailure(result.error(), promise);
        });
    });
}

void SSHChildChannel::sendOpenOrConfirmation(std::optional<ChannelPromise> promise)
{
    if (didClose_ || state_.isClosed()) {
        // The channel ended while its initializer ran.
        if (promise) {
            // The caller's promise waits for the close to complete, so it fails with the error
            // that ended the channel, or with eof if the close was clean.
            closeFuture().whenComplete([promise](const vorel::net::Result<void>& result) {
                promise->fail(result.isFailure() ? result.error() : channelError(ChannelError::Kind::eof));
            });
        }
        return;
    }
    // Stored before anything is sent, because sending a confirmation calls activate() at once and
    // activate() completes this promise.
    userActivatePromise_ = std::move(promise);
    // The phase tells who started the channel: idle means this side opens it, requestedRemotely
    // means the peer's CHANNEL_OPEN is being answered. For the first, activation has to wait for
    // the peer's confirmation; for the second, it happens while the confirmation is being queued.
    switch (state_.phase()) {
    case Phase::idle: {
        WIRESSH_PRECONDITION(type_.has_value(), "a channel is opened before its type is known");
        processOutboundMessage(SSHMessage::ChannelOpenMessage{type_->openMessageType(), state_.localChannelID(),
                                                              windowManager_.targetWindowSize(), ourMaximumPacketSize},
                               std::nullopt);
        break;
    }
    case Phase::requestedRemotely:
        processOutboundMessage(SSHMessage::ChannelOpenConfirmationMessage{peerChannelID(), state_.localChannelID(),
                                                                          windowManager_.targetWindowSize(),
                                                                          ourMaximumPacketSize},
                               std::nullopt);
        break;
    default: WIRESSH_PRECONDITION(false, "a channel is opened twice");
    }
    deliverMessagesToMultiplexer();
}

void SSHChildChannel::sendOpenFailure(std::exception_ptr error, std::optional<ChannelPromise> promise)
{
    const Phase phase = state_.phase();
    // With no open request from the peer left to answer, the error is only handled locally.
    // Otherwise the peer gets a CHANNEL_OPEN_FAILURE, and processOutboundMessage() then starts the
    // local teardown.
    if (phase == Phase::idle || phase == Phase::closed || didClose_) {
        errorEncountered(error);
    } else {
        WIRESSH_PRECONDITION(phase == Phase::requestedRemotely, "open failure for a channel this side opened");
        processOutboundMessage(SSHMessage::ChannelOpenFailureMessage{peerChannelID(), 2, "", "en-US"}, std::nullopt);
        deliverMessagesToMultiplexer();
    }
    if (promise) promise->fail(error);
}

// Makes the channel usable once the handshake is done, called either for the peer's confirmation
// or for our own. The order matters: handlers see the channel become active before they see a
// writability change, replayed operations, reads or sent data. The user's promise comes last, so
// its callbacks find a channel that is fully running.
void SSHChildChannel::activate()
{
    if (!parent_ || !parent_->isActive()) return;
    const Phase phase = state_.phase();
    // activationState_ only moves forward, from neverActivated to activated to deactivated, so a
    // channel that was torn down cannot become active again.
    if (phase == Phase::idle || phase == Phase::closed || activationState_ != ActivationState::neverActivated) return;

    activationState_ = ActivationState::activated;
    isActive_.store(true, std::memory_order_relaxed);
    pipeline().fireChannelActive();
    // Catches up on a window that was already too small at activation, for example when the peer
    // granted 0 bytes. Handlers then learn of it before they start writing.
    if (!writabilityManager_.isWritable() && isWritable()) {
        isWritable_.store(false, std::memory_order_relaxed);
        pipeline().fireChannelWritabilityChanged();
    }
    replayBufferedOperations();
    if (autoRead_) pipeline().read();
    sendPendingWrites();
    deliverMessagesToMultiplexer();
    // If an earlier step tore the channel down, the teardown has already taken and failed this
    // promise. Moving it out before succeeding keeps a callback that closes the channel from
    // completing it a second time.
    if (userActivatePromise_) {
        auto promise = std::move(*userActivatePromise_);
        userActivatePromise_.reset();
        promise.succeed(std::static_pointer_cast<vorel::net::Channel>(self()));
    }
}

// Holds back closes and user events while the channel is still opening, and returns true when it
// has taken the operation over. When it returns false the operation is untouched and the caller
// must run it.
bool SSHChildChannel::deferControlOperationIfInactive(OutboundControlOperation& operation)
{
    const Phase phase = state_.phase();
    const bool opening = phase == Phase::idle || phase == Phase::requestedLocally || phase == Phase::requestedRemotely;
    // A queue that is not empty also defers, even after opening. Otherwise an operation issued
    // from a handler during replay would overtake older ones that still wait.
    if (!opening && bufferedOutboundOperations_.empty()) return false;
    if (didClose_) {
        // Nothing will replay it any more.
        std::visit([](auto& op) { failPromise(op.promise, channelError(ChannelError::Kind::alreadyClosed)); },
                   operation);
        return true;
    }
    bufferedOutboundOperations_.push_back(std::move(operation));
    return true;
}

void SSHChildChannel::replayBufferedOperations()
{
    while (!bufferedOutboundOperations_.empty()) {
        // Taken off the queue before it runs, because running it can re-enter this channel or end
        // it and clear the queue.
        auto operation = std::move(bufferedOutboundOperations_.front());
        bufferedOutboundOperations_.pop_front();
        if (auto* close = std::get_if<CloseOperation>(&operation))
            closeNow(close->mode, std::move(close->promise));
        else {
            auto& event = std::get<UserOutboundEvent>(operation);
            triggerUserOutboundEventNow(std::move(event.event), std::move(event.promise));
        }
    }
}

void SSHChildChannel::close0(CloseMode mode, std::optional<Promise<void>> promise)
{
    OutboundControlOperation operation = CloseOperation{mode, std::move(promise)};
    // The variant still holds the CloseOperation after a false result, so reading it back below
    // cannot fail.
    if (deferControlOperationIfInactive(operation)) return;
    auto& close = std::get<CloseOperation>(operation);
    closeNow(close.mode, std::move(close.promise));
}

void SSHChildChannel::triggerUserOutboundEvent0(std::any event, std::optional<Promise<void>> promise)
{
    OutboundControlOperation operation = UserOutboundEvent{std::move(event), std::move(promise)};
    if (deferControlOperationIfInactive(operation)) return;
    auto& userEvent = std::get<UserOutboundEvent>(operation);
    triggerUserOutboundEventNow(std::move(userEvent.event), std::move(userEvent.promise));
}

void SSHChildChannel::closeNow(CloseMode mode, std::optional<Promise<void>> promise)
{
    if (state_.isClosed() || didClose_) {
        failPromise(promise, channelError(ChannelError::Kind::alreadyClosed));
        return;
    }
    switch (mode) {
    case CloseMode::output:
        // End-of-file is queued behind the writes made so far, so the peer receives those first.
        // The flush covers both, including writes the user had not flushed. The promise travels
        // with the CHANNEL_EOF message.
        pendingWritesFromChannel_.push_back(PendingWrite{EndOfFile{}, std::move(promise)});
        flush0();
        return;
    case CloseMode::input: failPromise(promise, channelError(ChannelError::Kind::operationUnsupported)); return;
    case CloseMode::all: break;
    }
    // Repeated closes share one outcome: the first promise is kept and later ones follow its
    // future. With two calls to close, both complete when the peer's CHANNEL_CLOSE has arrived or
    // when the channel fails.
    if (promise) {
        if (pendingClosePromise_)
            pendingClosePromise_->future().cascade(*promise);
        else
            pendingClosePromise_ = std::move(promise);
    }
    switch (state_.phase()) {
    case Phase::idle: finishCleanClose(); return;
    case Phase::closedLocally: return; // our CHANNEL_CLOSE is already out
    default:
        // This does not finish the close unless the peer has closed already. Until then the phase
        // stays short of closed, and receiveClose() completes the job later.
        processOutboundMessage(SSHMessage::ChannelCloseMessage{state_.remoteChannelID().value_or(0)}, std::nullopt);
        deliverMessagesToMultiplexer();
    }
}

void SSHChildChannel::triggerUserOutboundEventNow(std::any event, std::optional<Promise<void>> promise)
{
    if (state_.isClosed() || didClose_) {
        failPromise(promise, channelError(ChannelError::Kind::ioOnClosedChannel));
        return;
    }
    const std::uint32_t peer = peerChannelID();
    std::optional<SSHMessage> message;
    if (std::any_cast<ChannelSuccessEvent>(&event))
        message = SSHMessage::ChannelSuccessMessage{peer};
    else if (std::any_cast<ChannelFailureEvent>(&event))
        message = SSHMessage::ChannelFailureMessage{peer};
    else if (auto request = SSHChannelRequestEvent::toMessage(event, peer))
        message = std::move(*request);
    // An event that maps to no SSH message fails its promise and leaves the channel running.
    if (!message) {
        failPromise(promise, channelError(ChannelError::Kind::operationUnsupported));
        return;
    }
    processOutboundMessage(std::move(*message), std::move(promise));
    deliverMessagesToMultiplexer();
}

// Both queues are moved out and the flush count is zeroed before any promise fails. A promise
// callback may write or close again, and it must then find empty queues and a count that matches
// them.
void SSHChildChannel::failQueuedOperations(const std::exception_ptr& error)
{
    auto writes = std::move(pendingWritesFromChannel_);
    pendingWritesFromChannel_.clear();
    flushedWrites_ = 0;
    for (auto& write : writes) failPromise(write.promise, error);
    auto operations = std::move(bufferedOutboundOperations_);
    bufferedOutboundOperations_.clear();
    for (auto& operation : operations) std::visit([&](auto& op) { failPromise(op.promise, error); }, operation);
}

void SSHChildChannel::finishCleanClose()
{
    WIRESSH_PRECONDITION(state_.phase() == Phase::idle || state_.isClosed(), "clean close of a channel still open");
    if (didClose_) return;
    // Set first, so a callback further down that closes or fails the channel finds the teardown
    // already begun. It also stops deliverRead() from giving window credit for data handed over
    // during the close.
    didClose_ = true;
    // Data that was received but never asked for is delivered now, while the channel still counts
    // as active, because there is no later chance to read it.
    deliverPendingReads();
    failQueuedOperations(channelError(ChannelError::Kind::eof));
    if (pendingClosePromise_) {
        auto promise = std::move(*pendingClosePromise_);
        pendingClosePromise_.reset();
        promise.succeed();
    }
    if (userActivatePromise_) {
        auto promise = std::move(*userActivatePromise_);
        userActivatePromise_.reset();
        promise.fail(channelError(ChannelError::Kind::eof));
    }
    // channelInactive is fired only if channelActive was. A channel refused during opening
    // therefore ends without either event.
    const bool wasActive = activationState_ == ActivationState::activated;
    activationState_ = ActivationState::deactivated;
    if (wasActive) {
        isActive_.store(false, std::memory_order_relaxed);
        pipeline().fireChannelInactive();
    }
    finishClose();
    // The multiplexer is told in a later task, after the calls now on the stack have returned.
    // Only the weak pointer and the id are captured, so the task does not extend this channel's
    // life.
    eventLoop()->execute([multiplexer = multiplexer_, id = state_.localChannelID()] {
        if (auto owner = multiplexer.lock()) owner->childChannelClosed(id);
    });
}

// The failing counterpart of finishCleanClose(). Waiting promises receive the error itself, and
// the pipeline sees errorCaught before channelInactive. It is also reached when the state machine
// rejects a message in either direction.
void SSHChildChannel::errorEncountered(std::exception_ptr error)
{
    if (didClose_) return;
    didClose_ = true;
    deliverPendingReads();
    failQueuedOperations(error);
    if (pendingClosePromise_) {
        auto promise = std::move(*pendingClosePromise_);
        pendingClosePromise_.reset();
        promise.fail(error);
    }
    if (userActivatePromise_) {
        auto promise = std::move(*userActivatePromise_);
        userActivatePromise_.reset();
        promise.fail(error);
    }
    pipeline().fireErrorCaught(error);
    const bool wasActive = activationState_ == ActivationState::activated;
    activationState_ = ActivationState::deactivated;
    if (wasActive) {
        isActive_.store(false, std::memory_order_relaxed);
        pipeline().fireChannelInactive();
    }
    const Phase phase = state_.phase();
    // A peer that has not seen our close is sent one. Since didClose_ is already set, neither a
    // rejection by the state machine nor the close completing here can start a second teardown.
    if (phase == Phase::requestedRemotely || isOpenPhase(phase) || phase == Phase::closedRemotely) {
        // Refused by the state machine before the channel was open: then nothing is sent.
        processOutboundMessage(SSHMessage::ChannelCloseMessage{peerChannelID()}, std::nullopt);
        deliverMessagesToMultiplexer();
    }
    finishClose(error);
    // The flag passed on is true while the closing handshake is unfinished. After a failure in the
    // active phase, for example, our CHANNEL_CLOSE is out but the peer's has yet to come. Holding
    // self keeps state_ readable until the task runs.
    eventLoop()->execute([self = self()] {
        if (auto owner = self->multiplexer_.lock())
            owner->childChannelErrored(self->state_.localChannelID(), !self->state_.isClosed());
    });
}

void SSHChildChannel::connectionLost()
{
    if (state_.isClosed()) return;
    // The state machine learns of the loss first, because errorEncountered() picks what to send
    // from the phase it finds.
    state_.receiveTCPShutdown();
    errorEncountered(std::make_exception_ptr(WireSSHError(WireSSHError::ErrorType::tcpShutdown)));
}

// ---- options -------------------------------------------------------------------------------------------------

void SSHChildChannel::setOption0(std::string_view name, std::any value)
{
    // Options are plain members without a lock, so they may be touched only on the event loop. An
    // unknown option name is a precondition failure, not an error returned to the caller.
    WIRESSH_PRECONDITION(eventLoop()->inEventLoop(), "child channel options are set on the channel's loop");
    if (name == vorel::net::ChannelOptions::autoRead.name) {
        autoRead_ = std::any_cast<bool>(value);
    } else if (name == vorel::net::ChannelOptions::allowRemoteHalfClosure.name) {
        allowRemoteHalfClosure_ = std::any_cast<bool>(value);
    } else {
        const std::string what = "setting option " + std::string(name) + " on SSHChildChannel not supported";
        WIRESSH_PRECONDITION(false, what.c_str());
    }
}

std::any SSHChildChannel::getOption0(std::string_view name) const
{
    WIRESSH_PRECONDITION(eventLoop()->inEventLoop(), "child channel options are read on the channel's loop");
    if (name == SSHChildChannelOptions::localChannelIdentifier.name) return state_.localChannelID();
    if (name == SSHChildChannelOptions::remoteChannelIdentifier.name) return state_.remoteChannelID();
    if (name == SSHChildChannelOptions::sshChannelType.name) {
        WIRESSH_PRECONDITION(type_.has_value(), "the channel type is read before the channel was configured");
        return *type_;
    }
    if (name == SSHChildChannelOptions::peerMaximumMessageLength.name) return peerMaxMessageSize_;
    if (name == vorel::net::ChannelOptions::autoRead.name) return autoRead_;
    if (name == vorel::net::ChannelOptions::allowRemoteHalfClosure.name) return allowRemoteHalfClosure_;
    const std::string what = "option " + std::string(name) + " not supported on SSHChildChannel";
    WIRESSH_PRECONDITION(false, what.c_str());
    return {};
}

// ---- inbound messages ----------------------------------------------------------------------------------------

void SSHChildChannel::receiveInboundMessage(const SSHMessage& message)
{
    // Nothing thrown by the state machine or a handler reaches the caller: a protocol violation on
    // this channel becomes the end of this channel.
    try {
        dispatchInbound(message);
    } catch (...) {
        errorEncountered(std::current_exception());
    }
}

// In each branch the state machine sees the message first and may throw if the phase does not
// allow it. The handler after it can therefore rely on the phase already including this message.
void SSHChildChannel::dispatchInbound(const SSHMessage& message)
{
    if (const auto* open = message.getIf<SSHMessage::ChannelOpenMessage>()) {
        state_.receiveChannelOpen(*open);
        receiveOpen(*open);
    } else if (const auto* confirmation = message.getIf<SSHMessage::ChannelOpenConfirmationMessage>()) {
        state_.receiveChannelOpenConfirmation(*confirmation);
        receiveOpenConfirmation(*confirmation);
    } else if (const auto* failure = message.getIf<SSHMessage::ChannelOpenFailureMessage>()) {
        state_.receiveChannelOpenFailure(*failure);
        // A refusal by the peer is thrown so that it takes the same road as other errors:
        // receiveInboundMessage() catches it, and errorEncountered() fails the promise of whoever
        // opened the channel.
        throw WireSSHError::channelSetupRejected(failure->reasonCode, failure->description);
    } else if (const auto* adjust = message.getIf<SSHMessage::ChannelWindowAdjustMessage>()) {
        state_.receiveChannelWindowAdjust(adjust->recipientChannel);
        receiveWindowAdjust(*adjust);
    } else if (const auto* data = message.getIf<SSHMessage::ChannelDataMessage>()) {
        state_.receiveChannelData(data->recipientChannel);
        receiveData(data->data, SSHChannelData::DataType::channel);
    } else if (const auto* extended = message.getIf<SSHMessage::ChannelExtendedDataMessage>()) {
        state_.receiveChannelExtendedData(extended->recipientChannel);
        if (extended->dataTypeCode == SSHChannelData::DataType::stdErr.code())
            receiveData(extended->data, SSHChannelData::DataType::stdErr);
        else
            receiveIgnoredExtendedData(extended->data.readableBytes());
    } else if (const auto* eof = message.getIf<SSHMessage::ChannelEOFMessage>()) {
        state_.receiveChannelEOF(eof->recipientChannel);
        receiveEOF();
    } else if (const auto* close = message.getIf<SSHMessage::ChannelCloseMessage>()) {
        state_.receiveChannelClose(close->recipientChannel);
        receiveClose();
    } else if (const auto* request = message.getIf<SSHMessage::ChannelRequestMessage>()) {
        state_.receiveChannelRequest(request->recipientChannel);
        receiveChannelRequest(*request);
    } else if (const auto* success = message.getIf<SSHMessage::ChannelSuccessMessage>()) {
        state_.receiveChannelSuccess(success->recipientChannel);
        pipeline().fireUserInboundEventTriggered(ChannelSuccessEvent{});
    } else if (const auto* refused = message.getIf<SSHMessage::ChannelFailureMessage>()) {
        state_.receiveChannelFailure(refused->recipientChannel);
        pipeline().fireUserInboundEventTriggered(ChannelFailureEvent{});
    } else {
        WIRESSH_PRECONDITION(false, "a message that is not a channel message reached a child channel");
    }
}

// A peer that allows no data at all would make the sending loop spin without progress.
void SSHChildChannel::acceptPeerMaximumPacketSize(std::uint32_t size)
{
    if (size == 0) throw WireSSHError::protocolViolation("channel", "Peer announced a maximum packet size of 0");
    peerMaxMessageSize_ = size;
}

void SSHChildChannel::receiveOpen(const SSHMessage::ChannelOpenMessage& message)
{
    // Errors are caught here and not left to receiveInboundMessage(), because the peer is still
    // waiting for an answer to its open request. sendOpenFailure() gives it a proper refusal.
    try {
        applyWritabilityChange(writabilityManager_.outboundWindowIncremented(message.initialWindowSize));
        acceptPeerMaximumPacketSize(message.maximumPacketSize);
    } catch (...) {
        sendOpenFailure(std::current_exception(), std::nullopt);
        return;
    }
    configure(std::nullopt, SSHChannelType::fromOpenMessage(message.type));
}

void SSHChildChannel::receiveOpenConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& message)
{
    // The window and the packet limit must be in place before activate(), which sends writes
    // queued during opening and sizes its packets by both.
    applyWritabilityChange(writabilityManager_.outboundWindowIncremented(message.initialWindowSize));
    acceptPeerMaximumPacketSize(message.maximumPacketSize);
    activate();
}

void SSHChildChannel::receiveWindowAdjust(const SSHMessage::ChannelWindowAdjustMessage& message)
{
    applyWritabilityChange(writabilityManager_.outboundWindowIncremented(message.bytesToAdd));
    // New credit may release writes that stopped at a window of zero. Their messages are only
    // queued here and leave with the next deliverMessagesToMultiplexer().
    sendPendingWrites();
}

void SSHChildChannel::receiveData(const vorel::net::ByteBuffer& data, SSHChannelData::DataType type)
{
    // The bytes count against the window on arrival. Credit is returned only when deliverRead()
    // passes them on, so a slow reader also slows the peer.
    windowManager_.receivedData(data.readableBytes());
    pendingReads_.push_back(SSHChannelData{type, data});
}

// Extended data of a type the application cannot be given still used up window: count it as consumed at once
// so the peer gets its credit back.
void SSHChildChannel::receiveIgnoredExtendedData(std::uint32_t length)
{
    windowManager_.receivedData(length);
    const auto increment = windowManager_.unbufferBytes(length);
    if (increment && isOpenPhase(state_.phase()))
        processOutboundMessage(SSHMessage::ChannelWindowAdjustMessage{peerChannelID(), increment->rawValue},
                               std::nullopt);
}

void SSHChildChannel::receiveEOF()
{
    // The marker is queued like data, so inputClosed reaches the pipeline only after the bytes
    // sent before it. Without half closure, the peer's end-of-file is answered with a full close
    // instead.
    if (allowRemoteHalfClosure_) {
        pendingReads_.push_back(EndOfFile{});
        return;
    }
    if (state_.phase() == Phase::closedLocally) return;
    processOutboundMessage(SSHMessage::ChannelCloseMessage{peerChannelID()}, std::nullopt);
}

void SSHChildChannel::receiveClose()
{
    // If the state is closed by now, our own CHANNEL_CLOSE went out earlier and this one completes
    // the pair. Otherwise ours is sent as the answer, and processOutboundMessage() finishes the
    // close.
    if (state_.isClosed()) {
        finishCleanClose();
        return;
    }
    processOutboundMessage(SSHMessage::ChannelCloseMessage{peerChannelID()}, std::nullopt);
}

void SSHChildChannel::receiveChannelRequest(const SSHMessage::ChannelRequestMessage& message)
{
    if (auto event = SSHChannelRequestEvent::fromMessage(message)) {
        pipeline().fireUserInboundEventTriggered(std::move(*event));
        return;
    }
    // A request that asks for a reply must get one even when it is not understood, or the peer
    // could wait for it indefinitely. Without wantReply it is ignored.
    if (message.wantReply && isOpenPhase(state_.phase()))
        processOutboundMessage(SSHMessage::ChannelFailureMessage{peerChannelID()}, std::nullopt);
}

// ---- reading -------------------------------------------------------------------------------------------------

namespace {
// A connection that reads by itself needs no nudge; asking it anyway would start a second read beside its own.
bool readsByItself(const vorel::net::Channel& parent)
{
    try {
        return parent.getOptionSync(vorel::net::ChannelOptions::autoRead);
    } catch (...) {
        return false;
    }
}
} // namespace

// Records one outstanding read and serves it from the queue if possible. With nothing queued, the
// parent is asked to read, as new data can come only from the connection. Repeated calls before
// data arrives count as one.
void SSHChildChannel::read0()
{
    if (unsatisfiedRead_) return;
    unsatisfiedRead_ = true;
    if (pendingReads_.empty()) {
        if (parent_ && !readsByItself(*parent_)) parent_->read();
    } else {
        deliverReadsIfRequested();
    }
    deliverMessagesToMultiplexer();
}

void SSHChildChannel::deliverReadsIfRequested()
{
    if (!unsatisfiedRead_ || !canDeliverReads(state_.phase()) || pendingReads_.empty()) return;
    // Cleared before delivery, so a read() issued by a handler while it receives data counts as a
    // new request. One request empties the whole queue, however many items it holds.
    unsatisfiedRead_ = false;
    deliverPendingReads();
    // With auto-read on, the next request is made right away; after a teardown there is nothing
    // more to wait for.
    if (autoRead_ && !didClose_) pipeline().read();
}

void SSHChildChannel::deliverPendingReads()
{
    bool delivered = false;
    while (!pendingReads_.empty()) {
        auto content = std::move(pendingReads_.front());
        pendingReads_.pop_front();
        deliverRead(std::move(content));
        delivered = true;
    }
    // Fired once for the batch: three queued items give three events and then a single
    // channelReadComplete.
    if (delivered) pipeline().fireChannelReadComplete();
}

void SSHChildChannel::deliverRead(PendingContent content)
{
    if (std::holds_alternative<EndOfFile>(content)) {
        pipeline().fireUserInboundEventTriggered(vorel::net::ChannelEvent::inputClosed);
        return;
    }
    auto& data = std::get<SSHChannelData>(content);
    const Phase phase = state_.phase();
    // Credit for consumed bytes is pointless once we have closed. The manager may also return no
    // increment, in which case no message is sent for this item.
    if (!didClose_ && phase != Phase::closedLocally && phase != Phase::closed) {
        const auto increment = windowManager_.unbufferBytes(sizeOf(data));
        if (increment && isOpenPhase(phase))
            processOutboundMessage(SSHMessage::ChannelWindowAdjustMessage{peerChannelID(), increment->rawValue},
                                   std::nullopt);
    }
    pipeline().fireChannelRead(std::move(data));
}

// ---- writing -------------------------------------------------------------------------------------------------

void SSHChildChannel::write0(std::any message, std::optional<Promise<void>> promise)
{
    auto* data = std::any_cast<SSHChannelData>(&message);
    if (!data) {
        failPromise(promise, std::make_exception_ptr(vorel::net::MessageTypeError(typeid(SSHChannelData), message.type())));
        return;
    }
    // Decides by phase whether a write can still be sent. After our end-of-file or close it fails
    // with outputClosed, after a full close with ioOnClosedChannel. While the channel is opening,
    // writes are accepted and wait in the queue for activation.
    const auto& state = state_.state();
    switch (state.phase) {
    case Phase::halfClosedLocal:
    case Phase::quiescent:
    case Phase::closedLocally: failPromise(promise, channelError(ChannelError::Kind::outputClosed)); return;
    case Phase::closedRemotely:
        if (state.sentEOF) {
            failPromise(promise, channelError(ChannelError::Kind::outputClosed));
            return;
        }
        break;
    case Phase::closed: failPromise(promise, channelError(ChannelError::Kind::ioOnClosedChannel)); return;
    default: break;
    }
    if (didClose_) {
        failPromise(promise, channelError(ChannelError::Kind::ioOnClosedChannel));
        return;
    }
    WIRESSH_PRECONDITION(data->type == SSHChannelData::DataType::channel || data->type == SSHChannelData::DataType::stdErr,
                         "only channel data and standard-error data can be sent");
    // The size is taken before the data is moved into the queue, because the moved-from buffer no
    // longer has to report it.
    const std::uint32_t size = sizeOf(*data);
    pendingWritesFromChannel_.push_back(PendingWrite{std::move(*data), std::move(promise)});
    applyWritabilityChange(writabilityManager_.bufferWrite(size));
}

void SSHChildChannel::flush0()
{
    // Marks how many queued writes may go out. After three writes, a flush and two more writes the
    // count is 3, so sending stops before the fourth until the next flush.
    flushedWrites_ = pendingWritesFromChannel_.size();
    if (isActive()) sendPendingWrites();
    deliverMessagesToMultiplexer();
}

void SSHChildChannel::sendPendingWrites()
{
    const Phase phase = state_.phase();
    // After our close nothing more may go out; what waits fails with end-of-file when the close finishes.
    if (didClose_ || phase == Phase::closedLocally || phase == Phase::closed || phase == Phase::idle ||
        phase == Phase::requestedLocally || phase == Phase::requestedRemotely)
        return;
    while (flushedWrites_ > 0 && !pendingWritesFromChannel_.empty() && writabilityManager_.parentIsWritable()) {
        const std::uint32_t freeWindow = writabilityManager_.watermarkedController().freeWindowSpace;
        if (freeWindow == 0) return;
        auto& head = pendingWritesFromChannel_.front();
        std::optional<Promise<void>> promise;
        std::optional<SSHMessage> message;
        if (auto* data = std::get_if<SSHChannelData>(&head.item)) {
            // A packet may exceed neither the peer's packet limit nor the window left. With a
            // limit of 32768, a window of 40000 and a write of 50000 bytes, the first chunk is
            // 32768 and the second 7232; the other 10000 wait for a window adjustment.
            const std::uint32_t limit = std::min(peerMaxMessageSize_, freeWindow);
            SSHChannelData chunk{data->type, {}};
            // A write that is too large stays at the head with its promise, and only a slice
            // leaves. The promise goes with the final chunk, so it does not complete while part of
            // the data is still here.
            if (sizeOf(*data) > limit) {
                chunk.data = *data->data.readSlice(limit);
            } else {
                chunk = std::move(*data);
                promise = std::move(head.promise);
                pendingWritesFromChannel_.pop_front();
                --flushedWrites_;
            }
            applyWritabilityChange(writabilityManager_.bytesSent(sizeOf(chunk)));
            if (chunk.type == SSHChannelData::DataType::channel)
                message = SSHMessage::ChannelDataMessage{peerChannelID(), std::move(chunk.data)};
            else
                message = SSHMessage::ChannelExtendedDataMessage{peerChannelID(), chunk.type.code(), std::move(chunk.data)};
        } else {
            promise = std::move(head.promise);
            pendingWritesFromChannel_.pop_front();
            --flushedWrites_;
            message = SSHMessage::ChannelEOFMessage{peerChannelID()};
        }
        processOutboundMessage(std::move(*message), std::move(promise));
    }
}

// Validates a message, queues it and then carries out what sending it implies. The message is
// queued before those effects run, so a confirmation precedes data that activate() sends, and a
// close is already in the queue when the teardown starts. Callers still have to call
// deliverMessagesToMultiplexer().
void SSHChildChannel::processOutboundMessage(SSHMessage message, std::optional<Promise<void>> promise)
{
    try {
        // A rejected message is never queued: its promise fails and the channel is torn down with
        // the same error.
        state_.send(message);
    } catch (...) {
        const auto error = std::current_exception();
        failPromise(promise, error);
        errorEncountered(error);
        return;
    }
    const std::uint8_t number = message.number();
    // The error is built from the failure message now, because the message is moved into the queue
    // before the switch needs it.
    std::optional<std::exception_ptr> rejected;
    if (const auto* failure = message.getIf<SSHMessage::ChannelOpenFailureMessage>())
        rejected = std::make_exception_ptr(WireSSHError::channelSetupRejected(failure->reasonCode, failure->description));
    pendingWritesForMultiplexer_.push_back(PendingMessage{std::move(message), std::move(promise)});

    constexpr std::uint8_t openConfirmation = 91, openFailure = 92, eof = 96, close = 97;
    switch (number) {
    case openConfirmation: activate(); break;
    case openFailure: errorEncountered(*rejected); break;
    case eof: {
        // Whatever was written after the end-of-file can never be sent.
        auto writes = std::move(pendingWritesFromChannel_);
        pendingWritesFromChannel_.clear();
        flushedWrites_ = 0;
        for (auto& write : writes) failPromise(write.promise, channelError(ChannelError::Kind::eof));
        pipeline().fireUserInboundEventTriggered(vorel::net::ChannelEvent::outputClosed);
        break;
    }
    case close:
        // Our close ends the channel only if the peer has closed as well. If not, the channel
        // waits for the peer's CHANNEL_CLOSE.
        if (state_.isClosed()) finishCleanClose();
        break;
    default: break;
    }
}

// Hands queued messages over in order and flushes once at the end. The locked pointer keeps the
// multiplexer alive throughout. If it or its delegate is gone, the messages are dropped and their
// promises fail.
void SSHChildChannel::deliverMessagesToMultiplexer()
{
    if (pendingWritesForMultiplexer_.empty()) return;
    auto multiplexer = multiplexer_.lock();
    SSHMultiplexerDelegate* delegate = multiplexer ? multiplexer->delegate() : nullptr;
    while (!pendingWritesForMultiplexer_.empty()) {
        auto pending = std::move(pendingWritesForMultiplexer_.front());
        // Popped before the write, since the delegate may call back into this channel and reach
        // this loop again; no message is then sent twice.
        pendingWritesForMultiplexer_.pop_front();
        if (delegate)
            delegate->writeFromChannel(pending.message, std::move(pending.promise));
        else
            failPromise(pending.promise, channelError(ChannelError::Kind::ioOnClosedChannel));
    }
    if (multiplexer) multiplexer->flushFromChildChannel();
}

// Counts user data from write0() until sendPendingWrites() cuts it into messages. Messages that
// wait for the multiplexer are not included.
std::size_t SSHChildChannel::bufferedOutboundBytes() const noexcept
{
    return static_cast<std::size_t>(writabilityManager_.watermarkedController().bufferedBytes);
}

void SSHChildChannel::parentWritabilityChanged(bool writable)
{
    // The manager has to record the new state first, because sendPendingWrites() stops at once
    // while it believes the parent is not writable.
    applyWritabilityChange(writabilityManager_.parentWritabilityChanged(writable));
    if (!writable) return;
    if (isActive()) sendPendingWrites();
    deliverMessagesToMultiplexer();
}

void SSHChildChannel::applyWritabilityChange(WritabilityChange change)
{
    if (change == WritabilityChange::unchanged) return;
    const bool writable = change == WritabilityChange::becameWritable;
    // Drops a change the pipeline already knows about, so handlers are told only when isWritable()
    // really flips. The flag is stored before the event fires, so a handler that reads it sees the
    // new value.
    if (isWritable() == writable) return;
    isWritable_.store(writable, std::memory_order_relaxed);
    pipeline().fireChannelWritabilityChanged();
}

} // namespace wiressh
