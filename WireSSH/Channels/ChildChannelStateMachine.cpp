/*
 * Decides for each channel message, received or sent, whether the current phase allows it, and
 * moves the phase on when it does. receive and send unpack a message and pass it to the method for
 * its type; all of these work on one state with the phase, both channel ids and two EOF flags.
 * Breaches of the channel rules throw through violation, while states our own code should not get
 * into go to invariant or a precondition. An open must be confirmed before data, requests, EOF or
 * close are accepted, and a normal end takes a close from each side.
 */
#include "WireSSH/Channels/ChildChannelStateMachine.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

#include <string>

namespace wiressh {

namespace {

using Phase = ChildChannelStateMachine::Phase;

// Because this cannot return, a switch case can end with it and not fall through into the next
// case.
[[noreturn]] void violation(const std::string& text)
{
    throw WireSSHError::protocolViolation("channel", text);
}

// The file and line expand here and are the same for each caller, so the text has to tell which
// check failed.
[[noreturn]] void invariant(const char* what)
{
    wiressh::detail::preconditionFailed(what, __FILE__, __LINE__);
}

// The phases after confirmation in which neither side has sent close. Half closed means one side
// has sent EOF, and quiescent means both have.
bool isOpenPhase(Phase phase)
{
    return phase == Phase::active || phase == Phase::halfClosedLocal || phase == Phase::halfClosedRemote ||
           phase == Phase::quiescent;
}

bool isRequested(Phase phase) { return phase == Phase::requestedLocally || phase == Phase::requestedRemotely; }

} // namespace

// The phase starts as idle. The local id is set here and stays the same for the life of the
// machine.
ChildChannelStateMachine::ChildChannelStateMachine(std::uint32_t localChannelID)
{
    state_.channelID.localChannelID = localChannelID;
}

// In closed the result can be 0 and not absent: that happens when the peer refused our open, or
// the connection ended before the peer's id was known.
std::optional<std::uint32_t> ChildChannelStateMachine::remoteChannelID() const noexcept
{
    if (state_.phase == Phase::idle || state_.phase == Phase::requestedLocally) return std::nullopt;
    return state_.channelID.peerChannelID;
}

void ChildChannelStateMachine::requireInbound(std::uint32_t recipientChannel) const
{
    // Inbound messages carry our id as recipient. A mismatch means our own routing picked the
    // wrong machine, so it is a failed precondition and not a protocol violation by the peer.
    WIRESSH_PRECONDITION(recipientChannel == state_.channelID.localChannelID,
                         "inbound channel message routed to the wrong channel");
}

void ChildChannelStateMachine::requireOutbound(std::uint32_t recipientChannel) const
{
    // The peer id reads 0 until it is known, and 0 is also a valid channel number. Without the
    // first test, a message to channel 0 would pass before the peer had answered.
    WIRESSH_PRECONDITION(remoteChannelID() && recipientChannel == state_.channelID.peerChannelID,
                         "outbound channel message addressed to the wrong peer channel");
}

// ---- inbound -------------------------------------------------------------------------------------------------

void ChildChannelStateMachine::receiveChannelOpen(const SSHMessage::ChannelOpenMessage& message)
{
    // An open names no recipient channel, so there is no requireInbound here. The machine must
    // still be idle, since a new channel needs a new machine.
    if (state_.phase != Phase::idle) invariant("channel open received on a channel that exists");
    // The sender's id is the address for what we send back, starting with our confirmation or
    // failure.
    state_.channelID.peerChannelID = message.senderChannel;
    moveTo(Phase::requestedRemotely);
}

void ChildChannelStateMachine::receiveChannelOpenConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& message)
{
    requireInbound(message.recipientChannel);
    switch (state_.phase) {
    case Phase::idle: violation("Open confirmation sent on idle channel");
    case Phase::requestedLocally:
        // Each side numbers the channel itself. If we opened it as 3 and the peer confirms with
        // sender 7, inbound messages name 3 and outbound ones must name 7.
        state_.channelID.peerChannelID = message.senderChannel;
        moveTo(Phase::active);
        return;
    case Phase::requestedRemotely: violation("Open confirmation sent on remotely-initiated channel");
    // Covers the phases after the open was settled, closed included, so a late confirmation cannot
    // bring a channel back.
    default: violation("Duplicate open confirmation received.");
    }
}

void ChildChannelStateMachine::receiveChannelOpenFailure(const SSHMessage::ChannelOpenFailureMessage& message)
{
    requireInbound(message.recipientChannel);
    switch (state_.phase) {
    case Phase::idle: violation("Open failure sent on idle channel");
    case Phase::requestedLocally:
        // A refused open leaves no channel at the peer, so the id is cleared and the phase goes
        // straight to closed without an exchange of close messages.
        state_.channelID.peerChannelID = 0;
        moveTo(Phase::closed);
        return;
    case Phase::requestedRemotely: violation("Open failure sent on remotely-initiated channel");
    default: violation("Duplicate open failure received.");
    }
}

// Changes no state. An adjust is accepted after the peer's EOF, because that ends the peer's data
// and not ours, and after our own close, because the peer may have sent it before our close
// arrived.
void ChildChannelStateMachine::receiveChannelWindowAdjust(std::uint32_t recipientChannel)
{
    requireInbound(recipientChannel);
    const Phase phase = state_.phase;
    if (phase == Phase::idle) violation("Received channel window adjust on idle");
    if (isRequested(phase)) violation("Received channel window adjust before channel was open.");
    if (phase == Phase::closedRemotely || phase == Phase::closed) violation("Received window adjust on closed channel.");
}

// Changes no state. Our own EOF does not stop the peer's data, so halfClosedLocal accepts it just
// as active does.
void ChildChannelStateMachine::receiveChannelData(std::uint32_t recipientChannel)
{
    requireInbound(recipientChannel);
    const Phase phase = state_.phase;
    if (phase == Phase::idle) violation("Received channel data on idle");
    if (isRequested(phase)) violation("Received channel data before channel was open.");
    if (phase == Phase::halfClosedRemote || phase == Phase::quiescent) violation("Received message after EOF.");
    if (phase == Phase::closedRemotely || phase == Phase::closed) violation("Received data on closed channel.");
    // Data already on its way when we closed is still accepted. From active, our close leaves the
    // flag false and data passes; once the peer's EOF arrives the flag is true and further data is
    // refused.
    if (phase == Phase::closedLocally && state_.receivedPeerEOF) violation("Received message after EOF.");
}

// Follows the same phase rules as plain data: the peer's EOF ends both kinds.
void ChildChannelStateMachine::receiveChannelExtendedData(std::uint32_t recipientChannel)
{
    requireInbound(recipientChannel);
    const Phase phase = state_.phase;
    if (phase == Phase::idle) violation("Received channel extended data on idle");
    if (isRequested(phase)) violation("Received channel extended data before channel was open.");
    if (phase == Phase::halfClosedRemote || phase == Phase::quiescent) violation("Received message after EOF.");
    if (phase == Phase::closedRemotely || phase == Phase::closed) violation("Received extended data on closed channel.");
    if (phase == Phase::closedLocally && state_.receivedPeerEOF) violation("Received message after EOF.");
}

void ChildChannelStateMachine::receiveChannelEOF(std::uint32_t recipientChannel)
{
    requireInbound(recipientChannel);
    switch (state_.phase) {
    case Phase::idle: violation("Received EOF on idle");
    case Phase::active: moveTo(Phase::halfClosedRemote); return;
    case Phase::halfClosedLocal: moveTo(Phase::quiescent); return;
    // The phase must stay closedLocally until the peer closes, so the EOF is kept in the flag. The
    // flag also makes a second EOF an error.
    case Phase::closedLocally:
        if (state_.receivedPeerEOF) violation("Received EOF out of sequence.");
        state_.receivedPeerEOF = true;
        return;
    // Reached when the channel is not yet open, the peer has already sent EOF, or the peer has
    // already closed.
    default: violation("Received EOF out of sequence.");
    }
}

void ChildChannelStateMachine::receiveChannelClose(std::uint32_t recipientChannel)
{
    requireInbound(recipientChannel);
    switch (state_.phase) {
    case Phase::idle: violation("Received close on idle");
    case Phase::requestedLocally:
    case Phase::requestedRemotely: violation("Received close before channel was open.");
    // The peer may close without sending EOF first. The new phase no longer tells whether we had
    // sent ours, so the flag keeps it: false from these two phases, true from halfClosedLocal and
    // quiescent.
    case Phase::active:
    case Phase::halfClosedRemote:
        state_.sentEOF = false;
        moveTo(Phase::closedRemotely);
        return;
    case Phase::halfClosedLocal:
    case Phase::quiescent:
        state_.sentEOF = true;
        moveTo(Phase::closedRemotely);
        return;
    // Our close went out earlier, so the peer's close completes the pair.
    case Phase::closedLocally: moveTo(Phase::closed); return;
    case Phase::closedRemotely:
    case Phase::closed: violation("Received close on closed channel.");
    }
}

// Shared by requests and their replies. Unlike data, these are accepted after the peer's EOF, so a
// server can still report an exit status once its output has ended. They also pass in
// closedLocally, where they may have crossed with our close.
void ChildChannelStateMachine::receiveRequestLike(std::uint32_t recipientChannel, const char* what)
{
    requireInbound(recipientChannel);
    const Phase phase = state_.phase;
    if (phase == Phase::idle) violation(std::string("Received ") + what + " on idle");
    if (isRequested(phase)) violation(std::string("Received ") + what + " before channel was open.");
    if (phase == Phase::closedRemotely || phase == Phase::closed)
        violation(std::string("Received ") + what + " on closed channel.");
}

void ChildChannelStateMachine::receiveChannelRequest(std::uint32_t id) { receiveRequestLike(id, "channel request"); }
void ChildChannelStateMachine::receiveChannelSuccess(std::uint32_t id) { receiveRequestLike(id, "channel success"); }
void ChildChannelStateMachine::receiveChannelFailure(std::uint32_t id) { receiveRequestLike(id, "channel failure"); }

// ---- outbound ------------------------------------------------------------------------------------------------

void ChildChannelStateMachine::sendChannelOpen(const SSHMessage::ChannelOpenMessage& message)
{
    if (state_.phase != Phase::idle) invariant("channel open sent on a channel that is already open");
    // The id in the open is the one the peer will use to address us, so it must match the id that
    // requireInbound compares with.
    WIRESSH_PRECONDITION(message.senderChannel == state_.channelID.localChannelID, "channel open with a foreign id");
    moveTo(Phase::requestedLocally);
}

void ChildChannelStateMachine::sendChannelOpenConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& message)
{
    if (state_.phase != Phase::requestedRemotely) invariant("open confirmation on a channel the peer did not open");
    requireOutbound(message.recipientChannel);
    // Both ids are known by now and no further answer is awaited, so data may follow the
    // confirmation at once.
    moveTo(Phase::active);
}

void ChildChannelStateMachine::sendChannelOpenFailure(const SSHMessage::ChannelOpenFailureMessage& message)
{
    if (state_.phase != Phase::requestedRemotely) invariant("open failure on a channel the peer did not open");
    requireOutbound(message.recipientChannel);
    // The peer's id stays stored here, unlike when the peer refuses our open and the id is
    // cleared.
    moveTo(Phase::closed);
}

void ChildChannelStateMachine::sendChannelWindowAdjust(std::uint32_t recipientChannel)
{
    // Stricter than the inbound check: once either side has closed, an adjust is a mistake of our
    // code and goes to invariant, so a caller must look at the phase before granting window.
    if (!isOpenPhase(state_.phase)) invariant("window adjust on a channel that is not open");
    requireOutbound(recipientChannel);
}

void ChildChannelStateMachine::sendChannelData(std::uint32_t recipientChannel)
{
    const Phase phase = state_.phase;
    // Data before the open was confirmed goes to invariant, while data after our EOF or after a
    // close throws. The peer's EOF does not matter here, so halfClosedRemote may still send.
    if (phase == Phase::idle || isRequested(phase)) invariant("channel data before the channel was open");
    if (phase == Phase::halfClosedLocal || phase == Phase::quiescent) violation("Sent message after EOF.");
    if (phase == Phase::closedRemotely || phase == Phase::closedLocally || phase == Phase::closed)
        violation("Sent data on closed channel.");
    // Comes last, so a wrong phase is reported as such and not as a wrong id.
    requireOutbound(recipientChannel);
}

void ChildChannelStateMachine::sendChannelExtendedData(std::uint32_t recipientChannel)
{
    const Phase phase = state_.phase;
    if (phase == Phase::idle || isRequested(phase)) invariant("extended data before the channel was open");
    if (phase == Phase::halfClosedLocal || phase == Phase::quiescent) violation("Sent message after EOF.");
    if (phase == Phase::closedRemotely || phase == Phase::closedLocally || phase == Phase::closed)
        violation("Sent extended data on closed channel.");
    requireOutbound(recipientChannel);
}

void ChildChannelStateMachine::sendChannelEOF(std::uint32_t recipientChannel)
{
    switch (state_.phase) {
    case Phase::idle: invariant("EOF on an idle channel");
    case Phase::active: requireOutbound(recipientChannel); moveTo(Phase::halfClosedLocal); return;
    // The peer's EOF came first, so ours ends the second direction and the channel is quiescent.
    // It is still open until the closes are exchanged.
    case Phase::halfClosedRemote: requireOutbound(recipientChannel); moveTo(Phase::quiescent); return;
    // Takes in a repeated EOF, an EOF before the open was confirmed, and one after either side has
    // closed.
    default: violation("Sent EOF out of sequence.");
    }
}

void ChildChannelStateMachine::sendChannelClose(std::uint32_t recipientChannel)
{
    switch (state_.phase) {
    case Phase::idle: invariant("close on an idle channel");
    case Phase::requestedLocally:
    case Phase::requestedRemotely: violation("Sent close before channel was open.");
    // Mirror of receiveChannelClose: the flag records whether the peer's EOF came before our
    // close. It is false here, which lets receiveChannelData go on accepting data, and true from
    // halfClosedRemote and quiescent, where more data is an error.
    case Phase::active:
    case Phase::halfClosedLocal:
        requireOutbound(recipientChannel);
        state_.receivedPeerEOF = false;
        moveTo(Phase::closedLocally);
        return;
    case Phase::halfClosedRemote:
    case Phase::quiescent:
        requireOutbound(recipientChannel);
        state_.receivedPeerEOF = true;
        moveTo(Phase::closedLocally);
        return;
    // This answers the peer's close and completes the pair; it is the one message still allowed in
    // this phase.
    case Phase::closedRemotely: requireOutbound(recipientChannel); moveTo(Phase::closed); return;
    case Phase::closedLocally:
    case Phase::closed: violation("Sent close on closed channel.");
    }
}

// Requests and replies may follow our own EOF, since that ends data alone, but not a close from
// either side. Before confirmation they throw, unlike data, which goes to invariant.
void ChildChannelStateMachine::sendRequestLike(std::uint32_t recipientChannel, const char* what)
{
    const Phase phase = state_.phase;
    if (phase == Phase::idle) invariant("channel request on an idle channel");
    if (isRequested(phase)) violation(std::string("Sent ") + what + " before channel was open.");
    if (!isOpenPhase(phase)) violation(std::string("Sent ") + what + " on closed channel.");
    requireOutbound(recipientChannel);
}

void ChildChannelStateMachine::sendChannelRequest(std::uint32_t id) { sendRequestLike(id, "channel request"); }
void ChildChannelStateMachine::sendChannelSuccess(std::uint32_t id) { sendRequestLike(id, "channel success"); }
void ChildChannelStateMachine::sendChannelFailure(std::uint32_t id) { sendRequestLike(id, "channel failure"); }

// ---- any message ---------------------------------------------------------------------------------------------

void ChildChannelStateMachine::receive(const SSHMessage& message)
{
    // The branch is chosen at compile time for each message type. decay_t strips the const and the
    // reference from m's type; without it no comparison would match and each message would end in
    // invariant.
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, SSHMessage::ChannelOpenMessage>) receiveChannelOpen(m);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelOpenConfirmationMessage>) receiveChannelOpenConfirmation(m);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelOpenFailureMessage>) receiveChannelOpenFailure(m);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelWindowAdjustMessage>) receiveChannelWindowAdjust(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelDataMessage>) receiveChannelData(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelExtendedDataMessage>) receiveChannelExtendedData(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelEOFMessage>) receiveChannelEOF(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelCloseMessage>) receiveChannelClose(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelRequestMessage>) receiveChannelRequest(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelSuccessMessage>) receiveChannelSuccess(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelFailureMessage>) receiveChannelFailure(m.recipientChannel);
            else invariant("not a channel message");
        },
        message.value);
}

void ChildChannelStateMachine::send(const SSHMessage& message)
{
    // Same dispatch as receive, but the recipient id passed on is the peer's and is checked by
    // requireOutbound.
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, SSHMessage::ChannelOpenMessage>) sendChannelOpen(m);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelOpenConfirmationMessage>) sendChannelOpenConfirmation(m);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelOpenFailureMessage>) sendChannelOpenFailure(m);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelWindowAdjustMessage>) sendChannelWindowAdjust(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelDataMessage>) sendChannelData(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelExtendedDataMessage>) sendChannelExtendedData(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelEOFMessage>) sendChannelEOF(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelCloseMessage>) sendChannelClose(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelRequestMessage>) sendChannelRequest(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelSuccessMessage>) sendChannelSuccess(m.recipientChannel);
            else if constexpr (std::is_same_v<M, SSHMessage::ChannelFailureMessage>) sendChannelFailure(m.recipientChannel);
            else invariant("not a channel message");
        },
        message.value);
}

void ChildChannelStateMachine::receiveTCPShutdown()
{
    switch (state_.phase) {
    // A shutdown after a normal close, or a second one, changes nothing.
    case Phase::closed: return;
    case Phase::idle:
    // No peer id was learned in these phases, so it is set to 0 before joining the common move to
    // closed. Later phases keep the peer's id.
    case Phase::requestedLocally: state_.channelID.peerChannelID = 0; [[fallthrough]];
    default: moveTo(Phase::closed);
    }
}

} // namespace wiressh
