/*
 * Checks a scriptable SSH test server from the outside, with the OpenSSH client and with a plain
 * socket. A test fills in the server options, starts the server as a local object and points a
 * client at its port; the server runs until that object leaves its scope. clientFor() ties the two
 * together through the known-hosts file, and received() shows the raw bytes of peers that break
 * the protocol or stay silent. Results are judged by exit status, by output and by text in the
 * client's error stream.
 */
#include "OpenSshClient.h"

#include "support/AsyncSSHServerFixture.h"
#include "support/ChildProcess.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel::test {
namespace {

// Writes the server's host key into a known-hosts file in the server's own directory, so the
// client meets a known key. The client works in that directory too, so use it while the server
// object exists.
OpenSshClient clientFor(const AsyncSSHServerFixture& server, const std::string& user = "tester")
{
    OpenSshClient client;
    client.port = server.port();
    client.user = user;
    client.workDirectory = server.directory();
    client.knownHostsPath = server.directory() + "/known_hosts";
    writeTextFile(client.knownHostsPath, server.knownHostsLine() + "\n");
    return client;
}

// Everything the peer sends until it closes or `wait` passes without a byte.
std::string received(int port, std::chrono::milliseconds wait)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{0, static_cast<suseconds_t>(wait.count() * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string bytes;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
        // recv() gives 0 when the peer closes and a negative value when the wait runs out, so the
        // marker tells a silent peer from one that hung up. A peer that sends its line and then
        // goes quiet gives that line followed by the marker; a failed connect gives an empty
        // string.
        if (got < 0) bytes += "<still open>";
    }
    ::close(fd);
    return bytes;
}

TEST(AsyncSSHServerFixture, IdentifiesItselfAndStopsWithNothingLeft)
{
    pid_t pid = -1;
    {
        AsyncSSHServerFixture server;
        pid = server.pid();
        EXPECT_EQ(readIdentificationLine(server.port()).rfind("SSH-2.0-AsyncSSH", 0), 0u);
    }
    EXPECT_FALSE(processAlive(pid));
    // The pid also names the process group, so helpers the server started in that group are
    // covered as well.
    EXPECT_FALSE(processGroupAlive(pid));
}

TEST(AsyncSSHServerFixture, ScriptsLogins)
{
    const SshKeyPair key = SshKeyPair::generateClientKey(makeTempDir("keys"), "ed25519");
    const KeyboardInteractiveRound passwordRound{"", "", {{"Password: ", false}}, {"pw"}};
    const KeyboardInteractiveRound codeRound{"Second factor", "Enter the code", {{"Code: ", true}}, {"1234"}};
    const std::vector<std::pair<std::string, std::string>> rightAnswers{{"Password", "pw"}, {"Code", "1234"}};

    struct Case {
        const char* name;
        AsyncSSHServerOptions options;
        bool useKey;
        std::vector<std::pair<std::string, std::string>> answers;
        bool succeeds;
        const char* clientSays; // in the client's verbose output
    };
    std::vector<Case> cases;
    {
        Case c{"password", {}, false, {{"password", "pw"}}, true, "using \"password\""};
        c.options.passwords = {{"tester", "pw"}};
        cases.push_back(c);
    }
    {
        Case c{"wrong password", {}, false, {{"password", "nope"}}, false, "Permission denied"};
        c.options.passwords = {{"tester", "pw"}};
        cases.push_back(c);
    }
    {
        Case c{"two keyboard-interactive rounds", {}, false, rightAnswers, true,
            "using \"keyboard-interactive\""};
        c.options.keyboardInteractive = std::vector{passwordRound, codeRound};
        cases.push_back(c);
    }
    {
        // The first answer is right and just the 9 in place of 1234 is wrong, so a denial shows
        // that the second round counts too.
        Case c{"wrong second round", {}, false, {{"Password", "pw"}, {"Code", "9"}}, false, "Permission denied"};
        c.options.keyboardInteractive = std::vector{passwordRound, codeRound};
        cases.push_back(c);
    }
    {
        Case c{"key then password", {}, true, {{"password", "pw"}}, true,
            "Authenticated using \"publickey\" with partial success"};
        c.options.publicKeys = {key.publicLine};
        c.options.passwords = {{"tester", "pw"}};
        // Each inner list is one stage, passed in order: the key alone leads to the partial
        // success the client reports, and the password completes the login.
        c.options.stages = {{"publickey"}, {"password"}};
        cases.push_back(c);
    }
    {
        Case c{"banner", {}, true, {}, true, "Welcome to the test server"};
        c.options.publicKeys = {key.publicLine};
        c.options.banner = "Welcome to the test server\n";
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so no login state carries over. The -v flag below makes the
        // client print its authentication steps to the error stream, where clientSays is looked
        // up.
        AsyncSSHServerFixture server(c.options);
        OpenSshClient client = clientFor(server);
        if (c.useKey) client.key = key;
        client.answers = c.answers;
        client.extra = {"-v"};
        const CommandResult result = client.ssh("hello");
        EXPECT_EQ(result.succeeded(), c.succeeds) << result.errors;
        EXPECT_NE(result.errors.find(c.clientSays), std::string::npos) << result.errors;
        EXPECT_EQ(result.output, c.succeeds ? "hello\n" : "");
    }
}

TEST(AsyncSSHServerFixture, ServesExecAndShellSessionsAndReExchangesKeysAfterTheGivenAmount)
{
    AsyncSSHServerOptions options;
    options.noAuthentication = true;
    options.rekeyBytes = 64 * 1024;
    options.shellLine = "ready>";
    AsyncSSHServerFixture server(options);
    OpenSshClient client = clientFor(server);
    client.extra = {"-v"};

    std::string payload;
    // The lines are numbered so that lost, repeated or swapped data would break the compare. At
    // 512 KiB the payload is eight times the 64 KiB after which keys are exchanged again.
    for (int i = 0; payload.size() < 512 * 1024; ++i) payload += "line " + std::to_string(i) + "\n";
    const CommandResult echoed = client.ssh("echo", payload);
    ASSERT_TRUE(echoed.succeeded()) << echoed.errors;
    EXPECT_EQ(echoed.output, payload);
    // The client logs every key exchange, the first and those the server starts.
    std::size_t exchanges = 0;
    // ++at moves past the match just counted, or find() would return the same place forever. The
    // opening exchange counts as one, so the check below needs at least one more during the
    // transfer.
    for (std::size_t at = 0; (at = echoed.errors.find("SSH2_MSG_KEXINIT received", at)) != std::string::npos; ++at)
        ++exchanges;
    EXPECT_GT(exchanges, 1u) << server.log();

    EXPECT_EQ(client.ssh("exit 3").exitCode, 3);
    // No command: a shell, which greets and then echoes.
    EXPECT_EQ(client.ssh("", "typed\n").output, "ready>\r\ntyped\n");
}

TEST(AsyncSSHServerFixture, RefusesSessionsWhenAsked)
{
    AsyncSSHServerOptions options;
    options.noAuthentication = true;
    options.refuseSessions = true;
    AsyncSSHServerFixture server(options);
    // Login needs no credentials here, so the failure comes from the refused session and not from
    // authentication.
    const CommandResult result = clientFor(server).ssh("hello");
    EXPECT_FALSE(result.succeeded());
    EXPECT_NE(result.errors.find("open failed"), std::string::npos) << result.errors;
}

TEST(AsyncSSHServerFixture, PlaysSlowAndBrokenPeers)
{
    const std::string identification = "SSH-2.0-AsyncSSH";
    {
        AsyncSSHServerOptions options;
        options.misbehaviour = PeerMisbehaviour::closeAfterIdentification;
        AsyncSSHServerFixture server(options);
        const std::string bytes = received(server.port(), std::chrono::seconds(10));
        EXPECT_EQ(bytes.rfind(identification, 0), 0u) << bytes;
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "closed right after the line";
    }
    {
        AsyncSSHServerOptions options;
        options.misbehaviour = PeerMisbehaviour::garbageAfterIdentification;
        AsyncSSHServerFixture server(options);
        const std::string bytes = received(server.port(), std::chrono::seconds(10));
        EXPECT_EQ(bytes.rfind(identification, 0), 0u);
        EXPECT_GT(bytes.size(), bytes.find("\r\n") + 2 + 32);
        EXPECT_FALSE(clientFor(server).ssh("hello").succeeded());
    }
    {
        AsyncSSHServerOptions options;
        options.misbehaviour = PeerMisbehaviour::silentAfterIdentification;
        AsyncSSHServerFixture server(options);
        const std::string bytes = received(server.port(), std::chrono::milliseconds(500));
        EXPECT_EQ(bytes.rfind(identification, 0), 0u);
        EXPECT_EQ(bytes.substr(bytes.find("\r\n") + 2), "<still open>");
    }
    {
        // Silent at first, then a working server.
        AsyncSSHServerOptions options;
        options.noAuthentication = true;
        options.delayIdentification = 3;
        AsyncSSHServerFixture server(options);
        // The 300 ms probe ends inside the delay and sees not even the identification; the client
        // then waits it out and gets its echo.
        EXPECT_EQ(received(server.port(), std::chrono::milliseconds(300)), "<still open>");
        const CommandResult result = clientFor(server).ssh("hello");
        EXPECT_EQ(result.output, "hello\n");
    }
}

} // namespace
} // namespace vorel::test
