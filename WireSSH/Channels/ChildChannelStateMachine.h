#pragma once

#include "WireSSH/Channels/SSHChannelIdentifier.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <cstdint>
#include <optional>

namespace wiressh {

// The protocol phase of one SSH channel: who opened it, which side has sent EOF or close, and so which channel
// messages may be received or sent now. It does no I/O. A message the peer may not send now is reported as a
// WireSSHError protocol violation of protocol "channel" and leaves the state unchanged; a message our own
// channel code would never produce in a state stops the program.
class ChildChannelStateMachine {
public:
    enum class Phase {
        idle,
        requestedLocally,
        requestedRemotely,
        active,
        halfClosedLocal,
        halfClosedRemote,
        quiescent,
        closedRemotely,
        closedLocally,
        closed,
    };

    struct State {
        Phase phase = Phase::idle;
        // In idle and requestedLocally only the local id is meaningful (the peer id reads 0).
        SSHChannelIdentifier channelID;
        // closedRemotely: whether we had sent EOF when the peer closed.
        bool sentEOF = false;
        // closedLocally: whether the peer's EOF has been seen.
        bool receivedPeerEOF = false;

        friend bool operator==(const State&, const State&) = default;
    };

    explicit ChildChannelStateMachine(std::uint32_t localChannelID);

    const State& state() const noexcept { return state_; }
    std::uint32_t localChannelID() const noexcept { return state_.channelID.localChannelID; }
    // Absent until the peer's id is known (idle, requestedLocally).
    std::optional<std::uint32_t> remoteChannelID() const noexcept;
    // Every phase except idle and closed.
    bool isOpenOnNetwork() const noexcept { return state_.phase != Phase::idle && state_.phase != Phase::closed; }
    bool isClosed() const noexcept { return state_.phase == Phase::closed; }
    Phase phase() const noexcept { return state_.phase; }

    // Inbound checks.
    void receiveChannelOpen(const SSHMessage::ChannelOpenMessage& message);
    void receiveChannelOpenConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& message);
    void receiveChannelOpenFailure(const SSHMessage::ChannelOpenFailureMessage& message);
    void receiveChannelWindowAdjust(std::uint32_t recipientChannel);
    void receiveChannelData(std::uint32_t recipientChannel);
    void receiveChannelExtendedData(std::uint32_t recipientChannel);
    void receiveChannelEOF(std::uint32_t recipientChannel);
    void receiveChannelClose(std::uint32_t recipientChannel);
    void receiveChannelRequest(std::uint32_t recipientChannel);
    void receiveChannelSuccess(std::uint32_t recipientChannel);
    void receiveChannelFailure(std::uint32_t recipientChannel);

    // Outbound checks.
    void sendChannelOpen(const SSHMessage::ChannelOpenMessage& message);
    void sendChannelOpenConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& message);
    void sendChannelOpenFailure(const SSHMessage::ChannelOpenFailureMessage& message);
    void sendChannelWindowAdjust(std::uint32_t recipientChannel);
    void sendChannelData(std::uint32_t recipientChannel);
    void sendChannelExtendedData(std::uint32_t recipientChannel);
    void sendChannelEOF(std::uint32_t recipientChannel);
    void sendChannelClose(std::uint32_t recipientChannel);
    void sendChannelRequest(std::uint32_t recipientChannel);
    void sendChannelSuccess(std::uint32_t recipientChannel);
    void sendChannelFailure(std::uint32_t recipientChannel);

    // Runs the check for any channel message (90 to 100), inbound or outbound.
    void receive(const SSHMessage& message);
    void send(const SSHMessage& message);

    // The connection is gone: every phase but closed becomes closed.
    void receiveTCPShutdown();

private:
    void requireInbound(std::uint32_t recipientChannel) const;
    void requireOutbound(std::uint32_t recipientChannel) const;
    void receiveRequestLike(std::uint32_t recipientChannel, const char* what);
    void sendRequestLike(std::uint32_t recipientChannel, const char* what);
    void moveTo(Phase phase) { state_.phase = phase; }

    State state_;
};

} // namespace wiressh
