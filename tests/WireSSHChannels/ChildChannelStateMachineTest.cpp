/*
 * Drives the channel state machine one message at a time and checks which moves each phase
 * accepts, where they lead and which violation a refused one raises. machineIn() replays legal
 * messages to reach a starting point, and check() runs a table of cases, each on a fresh machine,
 * so rows do not affect one another. A refused step must leave the complete state untouched. The
 * remaining tests look at end-of-file flags, channel identifiers and the loss of the connection.
 */
#include "WireSSH/Channels/ChildChannelStateMachine.h"
#include "WireSSH/WireSSHError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace wiressh;
using Phase = ChildChannelStateMachine::Phase;

namespace {

// Messages from the peer are addressed to this number and messages to the peer carry the one
// below. They differ so that mixing them up cannot go unnoticed.
constexpr std::uint32_t local = 3;
constexpr std::uint32_t peer = 7;

// Machines brought to each phase through legal moves only.
enum class Start {
    // Finer than a list of phases: two closed starts also have an earlier EOF behind them, because
    // that decides what is still allowed. Data after our close is accepted from closedLocally but
    // refused from closedLocallyAfterPeerEOF.
    idle, requestedLocally, requestedRemotely, active, halfClosedLocal, halfClosedRemote, quiescent,
    closedRemotely, closedRemotelyAfterOurEOF, closedLocally, closedLocallyAfterPeerEOF, closed
};

ChildChannelStateMachine machineIn(Start start)
{
    ChildChannelStateMachine m(local);
    // The open message names only our number, 3; the confirmation brings the peer's, 7. Every send
    // that follows in the switch depends on it.
    const auto open = [&] {
        m.sendChannelOpen({SSHMessage::ChannelOpenMessage::Session{}, local, 100, 100});
        m.receiveChannelOpenConfirmation({local, peer, 100, 100});
    };
    switch (start) {
    case Start::idle: break;
    // Stops short of the confirmation, so the peer's number is still unknown.
    case Start::requestedLocally: m.sendChannelOpen({SSHMessage::ChannelOpenMessage::Session{}, local, 1, 1}); break;
    case Start::requestedRemotely: m.receiveChannelOpen({SSHMessage::ChannelOpenMessage::Session{}, peer, 1, 1}); break;
    case Start::active: open(); break;
    case Start::halfClosedLocal: open(); m.sendChannelEOF(peer); break;
    case Start::halfClosedRemote: open(); m.receiveChannelEOF(local); break;
    case Start::quiescent: open(); m.sendChannelEOF(peer); m.receiveChannelEOF(local); break;
    case Start::closedRemotely: open(); m.receiveChannelClose(local); break;
    case Start::closedRemotelyAfterOurEOF: open(); m.sendChannelEOF(peer); m.receiveChannelClose(local); break;
    case Start::closedLocally: open(); m.sendChannelClose(peer); break;
    case Start::closedLocallyAfterPeerEOF: open(); m.receiveChannelEOF(local); m.sendChannelClose(peer); break;
    // Takes a close from each side; one alone leaves the channel closedLocally or closedRemotely.
    case Start::closed: open(); m.sendChannelClose(peer); m.receiveChannelClose(local); break;
    }
    return m;
}

// One table row: a starting point, a single step and its expected outcome.
struct Case {
    const char* name;
    Start start;
    std::function<void(ChildChannelStateMachine&)> step;
    // Either the phase after the step, or the violation text it raises (the phase then stays as it was).
    std::optional<Phase> after;
    // Written without the prefix common to all violations, which check() adds. Left empty when a
    // phase is expected.
    std::string violation;
};

// An exception_ptr can be examined only by rethrowing it. It must not be null, and an exception
// other than WireSSHError leaves this function.
std::string describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const WireSSHError& e) {
        return e.type() == WireSSHError::ErrorType::protocolViolation ? e.diagnostics().value_or("") : "other kind";
    }
}

void check(const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = machineIn(c.start);
        // A copy of the full state, so the later comparison also covers identifiers and EOF flags,
        // not just the phase.
        const auto before = machine.state();
        std::exception_ptr error;
        try {
            c.step(machine);
        } catch (...) {
            // Catches everything so that an unexpected exception is reported under the name of its
            // row.
            error = std::current_exception();
        }
        if (c.after) {
            // The streamed text is evaluated only if the expectation fails, so describe() never
            // gets a null pointer here.
            EXPECT_FALSE(error) << describe(error);
            EXPECT_EQ(machine.phase(), *c.after);
        } else {
            // Fatal, because describe() below needs an exception. The remaining rows are then
            // skipped.
            ASSERT_TRUE(error);
            EXPECT_EQ(describe(error), "Protocol channel violated due to " + c.violation);
            EXPECT_EQ(machine.state(), before);
        }
    }
}

const auto data = [](ChildChannelStateMachine& m) { m.receiveChannelData(local); };
const auto extended = [](ChildChannelStateMachine& m) { m.receiveChannelExtendedData(local); };
const auto eof = [](ChildChannelStateMachine& m) { m.receiveChannelEOF(local); };
const auto peerClose = [](ChildChannelStateMachine& m) { m.receiveChannelClose(local); };
const auto adjust = [](ChildChannelStateMachine& m) { m.receiveChannelWindowAdjust(local); };
const auto request = [](ChildChannelStateMachine& m) { m.receiveChannelRequest(local); };
// Offers 9 as the peer's number where an open machine already holds 7, so a duplicate that was
// wrongly applied would change the compared state.
const auto confirmation = [](ChildChannelStateMachine& m) { m.receiveChannelOpenConfirmation({local, 9, 1, 1}); };
const auto openFailure = [](ChildChannelStateMachine& m) { m.receiveChannelOpenFailure({local, 1, "x", ""}); };

} // namespace

// Our close and the peer's close weigh differently. After ours, data, EOF, window adjusts and
// requests may still arrive, because the peer can have sent them before it saw the close, and the
// phase stays closedLocally. After the peer's own close, data, window adjusts and requests are
// violations.
TEST(ChildChannelStateMachine, InboundMessagesMoveOrAreRefusedByPhase)
{
    // In these rows an EOF ends one direction only: data is still accepted after ours but refused
    // after the peer's. An open failure leads straight to closed, with no close exchanged.
    check({
        {"confirmation opens our channel", Start::requestedLocally, confirmation, Phase::active, ""},
        {"confirmation on idle", Start::idle, confirmation, std::nullopt, "Open confirmation sent on idle channel"},
        {"confirmation on a peer's channel", Start::requestedRemotely, confirmation, std::nullopt,
         "Open confirmation sent on remotely-initiated channel"},
        {"second confirmation", Start::active, confirmation, std::nullopt, "Duplicate open confirmation received."},
        {"open failure closes a pending channel", Start::requestedLocally, openFailure, Phase::closed, ""},
        {"open failure when open", Start::quiescent, openFailure, std::nullopt, "Duplicate open failure received."},
        {"data before open", Start::requestedLocally, data, std::nullopt, "Received channel data before channel was open."},
        {"data on idle", Start::idle, data, std::nullopt, "Received channel data on idle"},
        {"data when open", Start::active, data, Phase::active, ""},
        {"data after our EOF", Start::halfClosedLocal, data, Phase::halfClosedLocal, ""},
        {"data after the peer's EOF", Start::halfClosedRemote, data, std::nullopt, "Received message after EOF."},
        {"data after our close", Start::closedLocally, data, Phase::closedLocally, ""},
        {"data after our close and the peer's EOF", Start::closedLocallyAfterPeerEOF, data, std::nullopt,
         "Received message after EOF."},
        {"data after the peer closed", Start::closedRemotely, data, std::nullopt, "Received data on closed channel."},
        {"extended data when closed", Start::closed, extended, std::nullopt, "Received extended data on closed channel."},
        {"extended data before open", Start::requestedRemotely, extended, std::nullopt,
         "Received channel extended data before channel was open."},
        {"EOF when open", Start::active, eof, Phase::halfClosedRemote, ""},
        {"EOF after ours", Start::halfClosedLocal, eof, Phase::quiescent, ""},
        {"second EOF", Start::halfClosedRemote, eof, std::nullopt, "Received EOF out of sequence."},
        {"EOF after our close", Start::closedLocally, eof, Phase::closedLocally, ""},
        {"EOF on idle", Start::idle, eof, std::nullopt, "Received EOF on idle"},
        {"close when open", Start::active, peerClose, Phase::closedRemotely, ""},
        {"close answers ours", Start::closedLocally, peerClose, Phase::closed, ""},
        {"close after ours completed", Start::closed, peerClose, std::nullopt, "Received close on closed channel."},
        {"close before open", Start::requestedLocally, peerClose, std::nullopt, "Received close before channel was open."},
        {"window adjust after our close", Start::closedLocally, adjust, Phase::closedLocally, ""},
        {"window adjust after the peer closed", Start::closedRemotely, adjust, std::nullopt,
         "Received window adjust on closed channel."},
        {"window adjust before open", Start::requestedLocally, adjust, std::nullopt,
         "Received channel window adjust before channel was open."},
        {"request after our close", Start::closedLocally, request, Phase::closedLocally, ""},
        {"request after the peer closed", Start::closedRemotely, request, std::nullopt,
         "Received channel request on closed channel."},
        {"request on idle", Start::idle, request, std::nullopt, "Received channel request on idle"},
    });
}

TEST(ChildChannelStateMachine, OutboundMessagesMoveOrAreRefusedByPhase)
{
    // Outbound messages carry the peer's number. A machine that is still requestedLocally has not
    // learned it, yet the expected refusal names the order of messages.
    const auto sendEOF = [](ChildChannelStateMachine& m) { m.sendChannelEOF(peer); };
    const auto sendClose = [](ChildChannelStateMachine& m) { m.sendChannelClose(peer); };
    const auto sendData = [](ChildChannelStateMachine& m) { m.sendChannelData(peer); };
    const auto sendRequest = [](ChildChannelStateMachine& m) { m.sendChannelRequest(peer); };
    // Our EOF ends our data but not the peer's, and the peer's EOF does not stop ours. A close may
    // be sent once: first it gives closedLocally, as an answer to the peer's it completes the
    // channel.
    check({
        {"EOF when open", Start::active, sendEOF, Phase::halfClosedLocal, ""},
        {"EOF twice", Start::halfClosedLocal, sendEOF, std::nullopt, "Sent EOF out of sequence."},
        {"EOF after the peer's", Start::halfClosedRemote, sendEOF, Phase::quiescent, ""},
        {"EOF before open", Start::requestedLocally, sendEOF, std::nullopt, "Sent EOF out of sequence."},
        {"close when open", Start::active, sendClose, Phase::closedLocally, ""},
        {"close answers the peer's", Start::closedRemotely, sendClose, Phase::closed, ""},
        {"close twice", Start::closedLocally, sendClose, std::nullopt, "Sent close on closed channel."},
        {"close before open", Start::requestedRemotely, sendClose, std::nullopt, "Sent close before channel was open."},
        {"data after the peer's EOF", Start::halfClosedRemote, sendData, Phase::halfClosedRemote, ""},
        {"data after our EOF", Start::quiescent, sendData, std::nullopt, "Sent message after EOF."},
        {"data after our close", Start::closedLocally, sendData, std::nullopt, "Sent data on closed channel."},
        {"request after close", Start::closed, sendRequest, std::nullopt, "Sent channel request on closed channel."},
    });
}

TEST(ChildChannelStateMachine, ClosingFlagsAndPeerIdentifiers)
{
    // Closing neither erases an EOF sent earlier nor counts as one: the flag is set here and unset
    // in the next line.
    EXPECT_TRUE(machineIn(Start::closedRemotelyAfterOurEOF).state().sentEOF);
    EXPECT_FALSE(machineIn(Start::closedRemotely).state().sentEOF);
    EXPECT_TRUE(machineIn(Start::closedLocallyAfterPeerEOF).state().receivedPeerEOF);

    auto pending = machineIn(Start::requestedLocally);
    // No confirmation has arrived, so there is no number to report.
    EXPECT_EQ(pending.remoteChannelID(), std::nullopt);
    pending.receiveChannelOpenFailure({local, 2, "", ""});
    // A channel that was never confirmed ends with 0 as the peer's half of its identifier.
    EXPECT_EQ(pending.state().channelID, (SSHChannelIdentifier{local, 0}));
    EXPECT_EQ(machineIn(Start::active).remoteChannelID(), peer);
    EXPECT_EQ((SSHChannelIdentifier{1, 2}).description(), "SSHChannelIdentifier(local: 1, peer: 2)");
}

TEST(ChildChannelStateMachine, ConnectionLossClosesEveryPhase)
{
    // Includes a machine that is already closed: losing the connection is accepted in that phase
    // too and changes nothing about the outcome.
    for (Start start : {Start::idle, Start::requestedLocally, Start::active, Start::closedLocally, Start::closed}) {
        auto machine = machineIn(start);
        machine.receiveTCPShutdown();
        EXPECT_TRUE(machine.isClosed());
        EXPECT_FALSE(machine.isOpenOnNetwork());
    }
    auto pending = machineIn(Start::requestedLocally);
    pending.receiveTCPShutdown();
    EXPECT_EQ(pending.state().channelID, (SSHChannelIdentifier{local, 0}));
    // Here the confirmation did arrive, so the identifier keeps the peer's 7 where the pending
    // channel above got 0.
    auto open = machineIn(Start::halfClosedRemote);
    open.receiveTCPShutdown();
    EXPECT_EQ(open.state().channelID, (SSHChannelIdentifier{local, peer}));
}
