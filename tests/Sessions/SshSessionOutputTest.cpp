// The SSH session's side of the byte flow: what it does with the states and
// output its SSH service reports. The service itself is tested with its own
// code; here the session's handlers are driven directly, the latency probe
// against a real loopback listener.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Core/JsonCoders.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/ThemeStore.h"

#include <QTcpServer>

#include "support/Loopback.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

using namespace vorel;
using namespace vorel::test;

namespace {

class SshSessionOutputTest : public ::testing::Test {
protected:
    SshSessionOutputTest() : state(&connections, &history, &themes) {}

    SSHConnection connectionTo(quint16 port)
    {
        SSHConnection connection;
        connection.id = QUuid::createUuid();
        connection.host = QStringLiteral("127.0.0.1");
        connection.port = port;
        connection.username = QStringLiteral("ops");
        return connection;
    }

    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state;
};

} // namespace

TEST_F(SshSessionOutputTest, WritesStateLinesMeasuresLatencyAndLearnsTheSystem)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const SSHConnection connection = connectionTo(server.serverPort());
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state); // the application gives its sessions the central state

    session->handleSSHStateChange(SSHConnectionState::connecting());
    session->handleSSHStateChange(SSHConnectionState::connected());
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("✓ Connected")));
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::connected); }));
    ASSERT_TRUE(pumpUntil([&] { return session->latencyMs().has_value(); }));
    EXPECT_GE(*session->latencyMs(), 0);

    // The banner's first character after a chunk edge is the rest of an "à".
    session->handleSSHOutput("Bienvenue \xc3");
    session->handleSSHOutput("\xa0 Welcome to Ubuntu 24.04 LTS\r\n");
    EXPECT_EQ(session->detectedOS(), QStringLiteral("ubuntu"));
    EXPECT_EQ(connections.osHints().value(json::uuidString(connection.id)), QStringLiteral("ubuntu"));

    // sudo's prompt after an "é" split over two chunks: the password typed
    // there stays out of the history; the command after it, once the shell
    // has echoed it, is recorded.
    session->handleSSHOutput("$ sudo -k true\r\ncaf\xc3");
    session->handleSSHOutput("\xa9 [sudo] password for ops: ");
    TerminalViewRegistry::view(session->id())->send("hunter2\r", SendOrigin::user);
    session->handleSSHOutput("\r\n$ ");
    TerminalViewRegistry::view(session->id())->send("uptime\r", SendOrigin::user);
    session->handleSSHOutput("uptime\r\n");
    session->terminal().processPendingOutput();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries()[0].command, QStringLiteral("uptime"));

    // A server's text is written without its control characters.
    session->handleSSHStateChange(SSHConnectionState::failed(QStringLiteral("denied\x1b[2J\x07 now")));
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("✗ Error: denied[2J now")));
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::failed); }));
    EXPECT_EQ(session->lastErrorMessage(), QStringLiteral("denied\x1b[2J\x07 now"));

    session->handleSSHStateChange(SSHConnectionState::connected());
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::connected); }));
    EXPECT_FALSE(session->lastErrorMessage());

    // After the server ends the session by itself, a probe still under way
    // changes nothing.
    server.close();
    session->handleSSHStateChange(SSHConnectionState::disconnected());
    EXPECT_TRUE(terminalText(*session).contains(QStringLiteral("Connection closed.")));
    const auto last = session->latencyMs();
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(session->latencyMs(), last);
}

TEST_F(SshSessionOutputTest, TheEndOfAFloodDecidesWhetherATypedLineIsAPassword)
{
    // Large chunks of output are watched by their end only. A password
    // prompt at the end of a flood keeps what is typed next out of the
    // history even when the far side echoes it; a prompt the flood has moved
    // past does not.
    const QByteArray flood = QByteArray("lorem ipsum \xc3\xa9 \xe6\xbc\xa2\xe5\xad\x97 dolor sit amet\r\n").repeated(2000);
    struct Case {
        const char* name;
        std::vector<QByteArray> output;
        QByteArray typed;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {"prompt at a flood's end", {flood + "$ sudo -k true\r\n[sudo] password for ops: "}, "hunter2\r", false},
        {"prompt after a character split at a flood's end", {flood + "caf\xc3", "\xa9 [sudo] password for ops: "}, "hunter2\r", false},
        {"flood after a prompt", {"[sudo] password for ops: ", flood + "$ "}, "echo one\r", true},
        {"prompt inside a flood", {flood + "Password:\r\n" + flood + "$ "}, "echo two\r", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto session = TerminalSession::initSSH(connectionTo(1), &history);
        session->handleSSHOutput(flood); // the system is looked for in the first output only
        for (const QByteArray& chunk : row.output) session->handleSSHOutput(chunk);
        const qsizetype before = history.entries().size();
        TerminalViewRegistry::view(session->id())->send(row.typed, SendOrigin::user);
        session->handleSSHOutput(row.typed.chopped(1) + "\r\n");
        session->terminal().processPendingOutput();
        EXPECT_EQ(history.entries().size() > before, row.recorded);
    }
}

TEST_F(SshSessionOutputTest, MeasuresLatencyToAnIPv6Host)
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6)) GTEST_SKIP() << "no IPv6 loopback here";
    SSHConnection connection = connectionTo(server.serverPort());
    connection.host = QStringLiteral("::1");
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state); // the application gives its sessions the central state
    session->handleSSHStateChange(SSHConnectionState::connected());
    ASSERT_TRUE(pumpUntil([&] { return session->latencyMs().has_value(); }));
    EXPECT_GE(*session->latencyMs(), 0);
    session->disconnect();
}

// A name may resolve to an address the server does not listen on (an IPv6
// address where only IPv4 is served) before one it does: the connection
// itself goes on to the next address, and so does the probe.
TEST(LatencyProbe, MeasuresTheFirstAddressThatAccepts)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    auto loopback = [](int port) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    };
    sockaddr_in refusing = loopback(freeLoopbackPort()); // nobody listens there
    sockaddr_in listening = loopback(server.serverPort());
    addrinfo second {};
    second.ai_family = AF_INET;
    second.ai_socktype = SOCK_STREAM;
    second.ai_addr = reinterpret_cast<sockaddr*>(&listening);
    second.ai_addrlen = sizeof listening;
    addrinfo first = second;
    first.ai_addr = reinterpret_cast<sockaddr*>(&refusing);
    first.ai_next = &second;

    const auto lookup = std::chrono::milliseconds(7);
    const auto latency = TerminalSession::firstConnectLatency(&first, lookup);
    ASSERT_TRUE(latency);
    EXPECT_GE(*latency, 7); // the look-up counts, as with one address
    EXPECT_TRUE(TerminalSession::firstConnectLatency(&second, {}));
    second.ai_next = nullptr;
    first.ai_next = nullptr;
    EXPECT_FALSE(TerminalSession::firstConnectLatency(&first, {}));
    EXPECT_FALSE(TerminalSession::firstConnectLatency(nullptr, {}));
}

TEST_F(SshSessionOutputTest, ThroughAJumpHostTheTargetIsNotProbed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    SSHConnection bastion = connectionTo(22);
    bastion.name = QStringLiteral("bastion");
    SSHConnection target = connectionTo(server.serverPort());
    target.jumpConnectionId = bastion.id;
    auto session = TerminalSession::initSSH(target, &history);
    session->setHost(&state); // the application gives its sessions the central state
    session->startSSH(ConnectionSecrets{}, 80, 24, std::make_pair(bastion, ConnectionSecrets{}));
    EXPECT_TRUE(terminalText(*session).contains(
        QStringLiteral("Connecting: ops@127.0.0.1:%1 via bastion ...").arg(server.serverPort())));
    session->handleSSHStateChange(SSHConnectionState::connected());
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_FALSE(session->latencyMs());
}

TEST_F(SshSessionOutputTest, CountsTunnelsWithoutGoingBelowZero)
{
    auto session = TerminalSession::initSSH(connectionTo(22), &history);
    session->setHost(&state); // the application gives its sessions the central state
    session->adjustTunnelCount(false);
    EXPECT_EQ(session->activeTunnels(), 0);
    session->adjustTunnelCount(true);
    session->adjustTunnelCount(true);
    session->adjustTunnelCount(false);
    EXPECT_EQ(session->activeTunnels(), 1);
}
