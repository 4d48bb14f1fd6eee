/*
 * Checks the conversions between channel messages and the values an application handles: request
 * events to request messages and back, and channel types to open messages and back. Events travel
 * as std::any, so their concrete type is checked at run time. Nothing is sent anywhere, and
 * numbers outside their range are expected to end the process.
 */
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Channels/SSHChannelType.h"

#include <gtest/gtest.h>

using namespace wiressh;
using Request = SSHMessage::ChannelRequestMessage;
namespace Events = SSHChannelRequestEvent;

namespace {

// Gives nullopt both when the message has no event and when the event is of another type; the
// pointer form of any_cast returns null where the reference form would throw.
template <class E>
std::optional<E> eventAs(const Request& message)
{
    auto event = Events::fromMessage(message);
    if (!event) return std::nullopt;
    auto* typed = std::any_cast<E>(&*event);
    return typed ? std::optional<E>(*typed) : std::nullopt;
}

SSHTerminalModes modes(std::uint8_t opcode, std::uint32_t value)
{
    SSHTerminalModes m;
    m.modeMapping[SSHTerminalModes::Opcode(opcode)] = SSHTerminalModes::OpcodeValue(value);
    return m;
}

} // namespace

// Every request kind survives event -> message -> event, and want-reply follows the kind.
TEST(SSHChannelRequestEvent, EventsAndMessagesMapBothWays)
{
    // The flag beside each event is the want-reply value expected in its message. Kinds without a
    // reply flag of their own, such as exit status or window change, must give false.
    const std::vector<std::pair<std::any, bool>> cases = {
        {Events::PseudoTerminalRequest(true, "xterm", 80, 24, 0, 0, modes(53, 1)), true},
        {Events::EnvironmentRequest(true, "LANG", "C"), true},
        {Events::ShellRequest(false), false},
        {Events::ExecRequest("echo hi", true), true},
        {Events::ExitStatus(4294967295LL), false},
        {Events::ExitSignal("TERM", "killed", "en", true), false},
        {Events::SubsystemRequest("sftp", true), true},
        {Events::WindowChangeRequest(120, 40, 0, 0), false},
        {Events::LocalFlowControlRequest(true), false},
        {Events::SignalRequest("INT"), false},
    };
    for (const auto& [event, wantReply] : cases) {
        SCOPED_TRACE(event.type().name());
        const auto message = Events::toMessage(event, 42);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->recipientChannel, 42u);
        EXPECT_EQ(message->wantReply, wantReply);
        const auto back = Events::fromMessage(*message);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type(), event.type());
        // std::any has no equality, so the event is turned into a message again and the two
        // messages are compared. A field lost on the way back would show up here.
        EXPECT_EQ(Events::toMessage(*back, 42), message);
    }
    EXPECT_FALSE(Events::toMessage(std::string("not a request"), 1));
}

TEST(SSHChannelRequestEvent, PeerRequestsKeepOnlyTheReplyFlagsTheyCanUse)
{
    // The four sizes differ, so a swapped field is noticed: 100 must return as the character width
    // and 2 as the pixel height.
    auto windowChange = eventAs<Events::WindowChangeRequest>(Request{1, Request::WindowChange{100, 30, 1, 2}, true});
    ASSERT_TRUE(windowChange);
    EXPECT_EQ(windowChange->terminalCharacterWidth(), 100);
    EXPECT_EQ(windowChange->terminalPixelHeight(), 2);
    EXPECT_EQ(eventAs<Events::ExitStatus>(Request{1, Request::ExitStatus{3}, true})->exitStatus(), 3);
    EXPECT_TRUE(eventAs<Events::ExecRequest>(Request{1, Request::Exec{"ls"}, true})->wantReply);
    const auto signal = eventAs<Events::ExitSignal>(Request{1, Request::ExitSignal{"KILL", true, "bye", "en"}, false});
    // The orders differ: the message has its flag second, the event takes it last.
    EXPECT_EQ(*signal, Events::ExitSignal("KILL", "bye", "en", true));
    // A request of unknown kind gives no event, even when the peer wants a reply.
    EXPECT_FALSE(Events::fromMessage(Request{1, Request::Unknown{"keepalive@openssh.com", {}}, true}));
}

TEST(SSHChannelRequestEvent, EqualityAndRanges)
{
    // The two differ only in their terminal modes.
    EXPECT_NE(Events::PseudoTerminalRequest(true, "xterm", 80, 24, 0, 0, modes(53, 1)),
              Events::PseudoTerminalRequest(true, "xterm", 80, 24, 0, 0, {}));
    EXPECT_EQ(ChannelSuccessEvent{}, ChannelSuccessEvent{});
    // 4294967295 is the largest 32-bit value. The constructor takes a wider type, so 4294967296
    // and -1 reach its range check without wrapping first.
    EXPECT_EQ(Events::WindowChangeRequest(4294967295LL, 1, 0, 0).terminalCharacterWidth(), 4294967295LL);
    EXPECT_DEATH(Events::WindowChangeRequest(4294967296LL, 1, 0, 0), "");
    EXPECT_DEATH(Events::ExitStatus(-1), "");
}

TEST(SSHChannelType, EqualityPortsAndOpenMessages)
{
    const auto origin = SSHSocketAddress::make("127.0.0.1", 5000);
    // Differs from origin only in its port, which shows that the originator takes part in
    // equality.
    const auto other = SSHSocketAddress::make("127.0.0.1", 5001);
    const auto direct = SSHChannelType::directTCPIP({"example.test", 65535, origin});
    EXPECT_EQ(direct, SSHChannelType::directTCPIP({"example.test", 65535, origin}));
    EXPECT_NE(direct, SSHChannelType::directTCPIP({"example.test", 65535, other}));
    EXPECT_EQ(SSHChannelType::session(), SSHChannelType::session());
    EXPECT_NE(direct, SSHChannelType::session());
    EXPECT_EQ(SSHChannelType::fromOpenMessage(direct.openMessageType()), direct);
    const auto forwarded = SSHChannelType::forwardedTCPIP({"0.0.0.0", 8080, origin});
    EXPECT_EQ(SSHChannelType::fromOpenMessage(forwarded.openMessageType()), forwarded);
    // 65535 was accepted above; one more, or a negative port, is not.
    EXPECT_DEATH(SSHChannelType::DirectTCPIP("h", 65536, origin), "");
    EXPECT_DEATH(SSHChannelType::DirectTCPIP("h", -1, origin), "");
}
