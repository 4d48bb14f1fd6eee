/*
 * Checks the mapping from a connection error to the sentence shown for it. The table test builds
 * an error of many kinds as an exception_ptr, passes it to describeError and compares the whole
 * text, so a changed word fails a row. The second test covers connectFailureMessage, which also
 * takes a HandshakeErrorBox and may prefer the error recorded there over the one that ended the
 * attempt. Two helpers make genuine refused connects on loopback, so the refused sentence is
 * checked against what the OS reports as well as against hand-built errors.
 */
#include "SSH/ConnectionFailureMessages.h"
#include "SSH/HandshakeErrorBox.h"
#include "SSH/SSHAuthError.h"
#include "SSH/SSHKeyError.h"
#include "Net/ChannelError.h"
#include "Net/ClientBootstrap.h"
#include "Net/ConnectError.h"
#include "Net/EventLoopGroup.h"
#include "Net/IOError.h"
#include "WireSSH/Channels/PeerStoppedReadingError.h"
#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

using namespace vorel;
using wiressh::WireSSHError;
using Type = WireSSHError::ErrorType;

namespace {

// Wraps an errno value the way a failed system call would be reported, in the system category. The
// table also has one ETIMEDOUT in the generic category, which has to give the same sentence.
std::exception_ptr systemError(int number) { return std::make_exception_ptr(std::system_error(number, std::system_category())); }

// The network layer's connect to a loopback port nobody listens on, failing as the OS reports it.
std::exception_ptr refusedBootstrapConnect()
{
    // The group is declared before the bootstrap that borrows it and stays alive until waitResult
    // has returned.
    vorel::net::EventLoopGroup group;
    const auto port = static_cast<std::uint16_t>(vorel::test::freeLoopbackPort());
    // waitResult blocks until the connect has ended, so the error can be read on the next line
    // without any callback.
    auto result = vorel::net::ClientBootstrap(group).connect("127.0.0.1", port).waitResult();
    return result.error();
}

// A plain connect to a loopback port nobody listens on.
std::exception_ptr refusedConnect()
{
    // Value-initialised, so the padding bytes of the address are zero before the three fields are
    // filled in.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port and address both go in network byte order, hence htons here and htonl above.
    address.sin_port = htons(static_cast<std::uint16_t>(vorel::test::freeLoopbackPort()));
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const int result = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // errno is copied before close, because close may overwrite it and the wrong number would then
    // reach the table.
    const int number = errno;
    close(client);
    // A connect that unexpectedly succeeds gives a null pointer, which the ASSERT_TRUE in the
    // table loop turns into a failure of that row.
    if (result == 0) return nullptr;
    return systemError(number);
}

} // namespace

TEST(ConnectionFailureMessages, everyFixedSentence)
{
    // These three sentences are shared by several rows. Each row adds the error's own description
    // in brackets, so the user's sentence stays the same while the cause can still be told apart.
    const std::string parse = "The server sent something Vorel couldn't parse, so the connection was dropped.";
    const std::string implement = "The server asked for something Vorel doesn't implement.";
    const std::string identity = "The server's identity proof didn't verify — connection refused.";
    // The name is only for the failure trace; the error goes in and the message is the complete
    // expected text.
    struct Case {
        std::string name;
        std::exception_ptr error;
        std::string message;
    };
    const std::vector<Case> cases {
        {"refused port, as the OS reports it", refusedConnect(), "Connection refused (the port may be closed)."},
        {"refused port, through the network layer", refusedBootstrapConnect(),
         "Connection refused (the port may be closed)."},
        {"the first address's failure decides",
         std::make_exception_ptr(net::ConnectError(
             "h", 22, {{net::SocketAddress::fromIP("127.0.0.1", 22), std::make_exception_ptr(net::IOError(ETIMEDOUT, "connect"))},
                       {net::SocketAddress::fromIP("127.0.0.2", 22), std::make_exception_ptr(net::IOError(ECONNREFUSED, "connect"))}})),
         "Connection timed out."},
        {"a name that did not resolve keeps the resolver's text",
         std::make_exception_ptr(net::ConnectError("nowhere.invalid", 22, "Host not found (authoritative)")),
         net::ConnectError("nowhere.invalid", 22, "Host not found (authoritative)").what()},
        {"an I/O error of another kind", std::make_exception_ptr(net::IOError(ENOBUFS, "write")),
         net::IOError(ENOBUFS, "write").what()},
        {"a write into a connection the server closed", std::make_exception_ptr(net::IOError(EPIPE, "write")),
         "The server closed the connection."},
        {"ENETUNREACH from the network layer", std::make_exception_ptr(net::IOError(ENETUNREACH, "connect")),
         "Could not reach the server."},
        {"ECONNREFUSED", systemError(ECONNREFUSED), "Connection refused (the port may be closed)."},
        {"ETIMEDOUT", systemError(ETIMEDOUT), "Connection timed out."},
        {"ETIMEDOUT, generic category", std::make_exception_ptr(std::system_error(ETIMEDOUT, std::generic_category())),
         "Connection timed out."},
        {"ENETUNREACH", systemError(ENETUNREACH), "Could not reach the server."},
        {"EHOSTUNREACH", systemError(EHOSTUNREACH), "Could not reach the server."},
        {"ECONNRESET", systemError(ECONNRESET), "The server closed the connection."},
        {"EPIPE", systemError(EPIPE), "The server closed the connection."},
        {"a server that stopped reading", std::make_exception_ptr(wiressh::PeerStoppedReadingError(33554433)),
         "The server stopped reading, so the connection was closed."},
        {"another error number keeps the system's text", systemError(EACCES),
         std::system_error(EACCES, std::system_category()).what()},
        {"key file", std::make_exception_ptr(SSHKeyError::invalidFormat()),
         "Couldn't read the private key file (invalid OpenSSH format)."},
        {"negotiation", std::make_exception_ptr(WireSSHError(Type::keyExchangeNegotiationFailure)),
         "Couldn't agree on encryption settings with the server — it may only offer algorithms Vorel doesn't support "
         "yet. (WireSSHError.keyExchangeNegotiationFailure)"},
        {"version", std::make_exception_ptr(WireSSHError::unsupportedVersion("SSH-1.5-old")),
         "The server speaks an SSH version Vorel doesn't support. ("
             + WireSSHError::unsupportedVersion("SSH-1.5-old").description() + ")"},
        {"protocol violation", std::make_exception_ptr(WireSSHError::protocolViolation("transport", "bad")),
         parse + " (" + WireSSHError::protocolViolation("transport", "bad").description() + ")"},
        {"invalid message", std::make_exception_ptr(WireSSHError(Type::invalidSSHMessage)),
         parse + " (WireSSHError.invalidSSHMessage)"},
        {"packet format", std::make_exception_ptr(WireSSHError(Type::invalidPacketFormat)),
         parse + " (WireSSHError.invalidPacketFormat)"},
        {"packet type", std::make_exception_ptr(WireSSHError(Type::unknownPacketType)),
         parse + " (WireSSHError.unknownPacketType)"},
        {"global request", std::make_exception_ptr(WireSSHError(Type::unsupportedGlobalRequest)),
         implement + " (WireSSHError.unsupportedGlobalRequest)"},
        {"UNIMPLEMENTED", std::make_exception_ptr(WireSSHError::remotePeerDoesNotSupportMessage(3)),
         implement + " (" + WireSSHError::remotePeerDoesNotSupportMessage(3).description() + ")"},
        {"shutdown", std::make_exception_ptr(WireSSHError(Type::tcpShutdown)),
         "The server closed the connection. (WireSSHError.tcpShutdown)"},
        {"host-key signature", std::make_exception_ptr(WireSSHError(Type::invalidExchangeHashSignature)),
         identity + " (WireSSHError.invalidExchangeHashSignature)"},
        {"host-key algorithm", std::make_exception_ptr(WireSSHError::invalidHostKeyForKeyExchange("a", "b")),
         identity + " (" + WireSSHError::invalidHostKeyForKeyExchange("a", "b").description() + ")"},
        {"session channel refused", std::make_exception_ptr(WireSSHError::channelSetupRejected(1, "no")),
         "The server refused to open the session channel. ("
             + WireSSHError::channelSetupRejected(1, "no").description() + ")"},
        {"kind without a text", std::make_exception_ptr(WireSSHError::flowControlViolation(1, 2)),
         WireSSHError::flowControlViolation(1, 2).description()},
        {"credential rejected", std::make_exception_ptr(SSHAuthError::credentialRejected()),
         "The server didn't accept the password or key."},
        {"no usable method", std::make_exception_ptr(SSHAuthError::noUsableMethod("publickey, keyboard-interactive")),
         "Couldn't sign in: none of the sign-in methods the server accepts could be used. (publickey, "
         "keyboard-interactive)"},
        {"the connection closed during set-up", std::make_exception_ptr(net::ChannelError(net::ChannelError::Kind::eof)),
         "The server closed the connection before the SSH session was set up. It may not support any of the "
         "algorithms Vorel offers. (ChannelError.eof)"},
        {"another channel error",
         std::make_exception_ptr(net::ChannelError(net::ChannelError::Kind::ioOnClosedChannel)),
         "ChannelError.ioOnClosedChannel"},
        {"anything else", std::make_exception_ptr(std::runtime_error("Host not found")), "Host not found"},
    };
    for (const auto& c : cases) {
        // Puts the row's name into a failure message, since the assertions below have the same
        // line number for every row.
        SCOPED_TRACE(c.name);
        // Must come before describeError: a null pointer means a helper got no error, and there
        // would be nothing to describe.
        ASSERT_TRUE(c.error);
        EXPECT_EQ(describeError(c.error), c.message);
    }
}

// Shows when the recorded error replaces the final one. An eof only says that the connection
// ended, so the box explains it better; a refused connect already names its cause and is kept.
TEST(ConnectionFailureMessages, aBareChannelErrorGivesWayToTheFirstRecordedError)
{
    const auto eof = std::make_exception_ptr(net::ChannelError(net::ChannelError::Kind::eof));
    const auto refused = systemError(ECONNREFUSED);
    HandshakeErrorBox box;
    // A new box holds a null error, which is how connectFailureMessage can tell that nothing was
    // recorded.
    EXPECT_FALSE(box.error());
    // With an empty box the eof falls back to its own sentence, the same one describeError gives.
    EXPECT_EQ(connectFailureMessage(eof, box), describeError(eof)) << "nothing recorded";

    // record returns true when it stores the error and false when one is already held. The second
    // call therefore changes nothing, and credentialRejected stays the recorded error.
    EXPECT_TRUE(box.record(std::make_exception_ptr(SSHAuthError::credentialRejected())));
    EXPECT_FALSE(box.record(std::make_exception_ptr(SSHAuthError::noUsableMethod("password"))));
    EXPECT_EQ(connectFailureMessage(eof, box), "The server didn't accept the password or key.");
    // The final error here is an SSHAuthError, not a ChannelError, and still gives way to the
    // recorded one. Running out of methods is a consequence of the refused password, so the user
    // should read about the password.
    EXPECT_EQ(connectFailureMessage(std::make_exception_ptr(SSHAuthError::noUsableMethod("password")), box),
              "The server didn't accept the password or key.")
        << "a refused password, then nothing left: the refusal was first";
    // The box still holds the rejected credential at this point, which proves that the refused
    // connect is described despite a recorded error.
    EXPECT_EQ(connectFailureMessage(refused, box), "Connection refused (the port may be closed).")
        << "an error that says something is described itself";
}
