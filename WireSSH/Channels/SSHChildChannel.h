#pragma once

#include "Net/Channel.h"
#include "WireSSH/Channels/ChildChannelStateMachine.h"
#include "WireSSH/Channels/ChildChannelWindowManager.h"
#include "WireSSH/Channels/ChildChannelWritabilityManager.h"
#include "WireSSH/Channels/SSHChannelData.h"
#include "WireSSH/Channels/SSHChannelMultiplexer.h"
#include "WireSSH/Channels/SSHChannelType.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <variant>

namespace wiressh {

// One SSH channel as a channel of the network framework: the application adds handlers to its pipeline,
// reads and writes SSHChannelData, sends channel requests as outbound user events and receives the peer's
// as inbound user events, closes it fully or half-closes its output. It speaks the channel protocol through
// the multiplexer and the connection's handler, on the connection's event loop.
//
// Being a Channel, it can carry a whole SSH connection of its own (a jump host): put a handler that unwraps
// SSHChannelData in front of a WireSSHHandler in its pipeline.
class SSHChildChannel final : public vorel::net::Channel {
public:
    enum class ActivationState { neverActivated, activated, deactivated };

    static std::shared_ptr<SSHChildChannel> create(vorel::net::ByteBufferAllocator allocator,
                                                   std::shared_ptr<vorel::net::Channel> parent,
                                                   std::weak_ptr<SSHChannelMultiplexer> multiplexer,
                                                   std::optional<SSHChildChannelInitializer> initializer,
                                                   std::uint32_t localChannelID, std::uint32_t targetWindowSize,
                                                   std::uint32_t initialOutboundWindowSize);
    ~SSHChildChannel() override;

    bool isActive() const noexcept override { return isActive_.load(std::memory_order_relaxed); }
    bool isWritable() const noexcept override { return isWritable_.load(std::memory_order_relaxed); }
    std::size_t bufferedOutboundBytes() const noexcept override;
    std::optional<vorel::net::SocketAddress> localAddress() const override;
    std::optional<vorel::net::SocketAddress> remoteAddress() const override;
    std::shared_ptr<vorel::net::Channel> parent() const override { return parent_; }

    // --- used by the handler and the multiplexer, on the loop ---------------------------------------------
    // For a channel this side asked for: runs the initializer, then sends CHANNEL_OPEN. `promise` succeeds
    // with the channel once the peer confirmed it, or fails with why it did not open.
    void configure(std::optional<vorel::net::Promise<std::shared_ptr<vorel::net::Channel>>> promise,
                   SSHChannelType type);
    // A channel message addressed to this channel. Never throws: errors end this channel only.
    void receiveInboundMessage(const SSHMessage& message);
    void deliverReadsIfRequested();
    void deliverMessagesToMultiplexer();
    // The connection went away: the channel ends with tcpShutdown and sends nothing more.
    void connectionLost();
    // The connection's writability: while it cannot take more, data waits here instead of piling up below.
    void parentWritabilityChanged(bool writable);

    const ChildChannelStateMachine& stateMachine() const noexcept { return state_; }
    std::uint32_t localChannelID() const noexcept { return state_.localChannelID(); }
    ActivationState activationState() const noexcept { return activationState_; }
    const ChildChannelWindowManager& windowManager() const noexcept { return windowManager_; }
    const ChildChannelWritabilityManager& writabilityManager() const noexcept { return writabilityManager_; }
    std::uint32_t peerMaxMessageSize() const noexcept { return peerMaxMessageSize_; }

protected:
    void write0(std::any message, std::optional<vorel::net::Promise<void>> promise) override;
    void flush0() override;
    void read0() override;
    void close0(vorel::net::CloseMode mode, std::optional<vorel::net::Promise<void>> promise) override;
    void triggerUserOutboundEvent0(std::any event, std::optional<vorel::net::Promise<void>> promise) override;
    void setOption0(std::string_view name, std::any value) override;
    std::any getOption0(std::string_view name) const override;

private:
    struct Passkey {};

public:
    SSHChildChannel(Passkey, vorel::net::ByteBufferAllocator allocator, std::shared_ptr<vorel::net::Channel> parent,
                    std::weak_ptr<SSHChannelMultiplexer> multiplexer,
                    std::optional<SSHChildChannelInitializer> initializer, std::uint32_t localChannelID,
                    std::uint32_t targetWindowSize, std::uint32_t initialOutboundWindowSize);

private:
    struct EndOfFile {};
    using PendingContent = std::variant<SSHChannelData, EndOfFile>;
    struct PendingWrite {
        std::variant<SSHChannelData, EndOfFile> item;
        std::optional<vorel::net::Promise<void>> promise;
    };
    struct PendingMessage {
        SSHMessage message;
        std::optional<vorel::net::Promise<void>> promise;
    };
    struct UserOutboundEvent {
        std::any event;
        std::optional<vorel::net::Promise<void>> promise;
    };
    struct CloseOperation {
        vorel::net::CloseMode mode;
        std::optional<vorel::net::Promise<void>> promise;
    };
    using OutboundControlOperation = std::variant<UserOutboundEvent, CloseOperation>;

    std::shared_ptr<SSHChildChannel> self() { return std::static_pointer_cast<SSHChildChannel>(shared_from_this()); }

    // Lifecycle.
    void sendOpenOrConfirmation(std::optional<vorel::net::Promise<std::shared_ptr<vorel::net::Channel>>> promise);
    void sendOpenFailure(std::exception_ptr error,
                         std::optional<vorel::net::Promise<std::shared_ptr<vorel::net::Channel>>> promise);
    void activate();
    bool deferControlOperationIfInactive(OutboundControlOperation& operation);
    void replayBufferedOperations();
    void closeNow(vorel::net::CloseMode mode, std::optional<vorel::net::Promise<void>> promise);
    void triggerUserOutboundEventNow(std::any event, std::optional<vorel::net::Promise<void>> promise);
    void finishCleanClose();
    void errorEncountered(std::exception_ptr error);
    void failQueuedOperations(const std::exception_ptr& error);

    // Message and data path.
    void dispatchInbound(const SSHMessage& message);
    void receiveOpen(const SSHMessage::ChannelOpenMessage& message);
    void receiveOpenConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& message);
    void receiveWindowAdjust(const SSHMessage::ChannelWindowAdjustMessage& message);
    void receiveData(const vorel::net::ByteBuffer& data, SSHChannelData::DataType type);
    void receiveIgnoredExtendedData(std::uint32_t length);
    void receiveEOF();
    void receiveClose();
    void receiveChannelRequest(const SSHMessage::ChannelRequestMessage& message);
    void acceptPeerMaximumPacketSize(std::uint32_t size);
    void deliverPendingReads();
    void deliverRead(PendingContent content);
    void sendPendingWrites();
    void processOutboundMessage(SSHMessage message, std::optional<vorel::net::Promise<void>> promise);
    void applyWritabilityChange(WritabilityChange change);
    std::uint32_t peerChannelID() const;

    std::weak_ptr<SSHChannelMultiplexer> multiplexer_;
    ChildChannelStateMachine state_;
    ChildChannelWindowManager windowManager_;
    std::optional<vorel::net::Promise<void>> pendingClosePromise_;
    std::deque<PendingContent> pendingReads_;
    bool autoRead_ = false;
    bool allowRemoteHalfClosure_ = false;
    bool unsatisfiedRead_ = false;
    std::deque<PendingWrite> pendingWritesFromChannel_;
    std::size_t flushedWrites_ = 0; // entries from the front of pendingWritesFromChannel_ that were flushed
    std::deque<PendingMessage> pendingWritesForMultiplexer_;
    std::deque<OutboundControlOperation> bufferedOutboundOperations_;
    ChildChannelWritabilityManager writabilityManager_;
    std::uint32_t peerMaxMessageSize_ = 0;
    ActivationState activationState_ = ActivationState::neverActivated;
    std::shared_ptr<vorel::net::Channel> parent_;
    std::atomic<bool> isWritable_{true};
    std::atomic<bool> isActive_{false};
    std::optional<SSHChildChannelInitializer> initializer_;
    bool didClose_ = false;
    std::optional<SSHChannelType> type_;
    std::optional<vorel::net::Promise<std::shared_ptr<vorel::net::Channel>>> userActivatePromise_;
};

} // namespace wiressh
