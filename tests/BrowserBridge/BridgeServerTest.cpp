// The bridge's socket server against real peers: the native-messaging host
// started as a browser starts it, and raw python3 clients.
#include "BrowserBridge/BridgeReply.h"
#include "BrowserBridge/BridgeServer.h"
#include "BrowserLink/BridgeSocketPath.h"
#include "BrowserLink/FrameIO.h"
#include "BrowserTestSupport.h"

#include "support/RunCommand.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vorel {
namespace {

using test::runCommand;

// The text becomes the standard input of the started program, which is how a browser passes
// messages to a native-messaging host.
test::CommandOptions inputOf(const std::string& input)
{
    test::CommandOptions options;
    options.input = input;
    return options;
}

// Answers every request with {"ok": true, "echo": body, "browser": name}.
BridgeServer::Handler echoHandler(std::atomic<int>& requests)
{
    // The handler keeps a reference to the counter, so a test declares the counter before its
    // server and it is destroyed after it. The counter is atomic because requests are answered on
    // the server's threads while the test reads it.
    BridgeServer::Handler handler;
    handler.handle = [&requests](const QByteArray& body, const BridgeHandshake& handshake, const std::shared_ptr<BridgeWaits>&) {
        ++requests;
        return BridgeReply::encode(BridgeReply::success(
            {{QStringLiteral("echo"), QString::fromUtf8(body)}, {QStringLiteral("browser"), handshake.browser}}));
    };
    return handler;
}

// The server admits the test host program, and python3 is a different one. Its handshake and
// request are well formed, so the refusal must rest on which program connects. "EOF 0" with
// nothing before it means the connection ended without a reply.
TEST(BridgeServer, ADirectClientIsClosedWithNothingWritten)
{
    std::atomic<int> requests = 0;
    BridgeServer server(VOREL_TEST_PROXY, echoHandler(requests));
    // start returns an error text, so an empty string is success.
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());
    const auto result = runCommand({"/usr/bin/python3", bridgeClient(), socketPath().toStdString(),
                                    R"({"_handshake":1,"browser":"Firefox"})", R"({"cmd":"groups"})"});
    EXPECT_EQ(result.output, "EOF 0\n") << result.errors;
    EXPECT_EQ(requests, 0);
}

// The whole path: the host reads two framed messages from its input, passes them over the socket
// and writes the replies back in the same order.
TEST(BridgeServer, TheHostStartedByATrustedParentReachesTheServer)
{
    std::atomic<int> requests = 0;
    BridgeServer server(VOREL_TEST_PROXY, echoHandler(requests));
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());
    const auto result = runProxy(VOREL_TEST_PROXY, {R"({"cmd":"groups"})", R"({"cmd":"theme"})"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<QJsonObject> replies = replyObjects(result.output);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].value("echo").toString(), R"({"cmd":"groups"})");
    EXPECT_EQ(replies[1].value("echo").toString(), R"({"cmd":"theme"})");
    // The messages do not name a browser, so this name comes from the handshake the host sent for
    // its parent.
    EXPECT_EQ(replies[0].value("browser").toString(), "Vorel Test Browser");
    EXPECT_EQ(requests, 2);
}

// The host looks at the program that started it. "exit $?" after the command keeps the shell alive
// as the parent: a shell given one single command may replace itself with it, and then the parent
// would be another process. It also passes on the exit code checked below.
TEST(BrowserProxy, RefusesCallersThatAreNotKnownBrowsers)
{
    // Built with encodeFrame, so the comparison covers the length prefix as well as the JSON text.
    const std::string refusal = encodeFrame(R"({"ok":false,"error":"untrusted-caller"})");
    // Started from a shell; and the shipped host, which does not know the test program.
    const auto fromShell = runCommand({"/bin/sh", "-c", std::string(VOREL_TEST_PROXY) + "; exit $?"},
                                      inputOf(encodeFrame("{}")));
    EXPECT_EQ(fromShell.exitCode, 1);
    EXPECT_EQ(fromShell.output, refusal);
    const auto shipped = runProxy(VOREL_SHIPPED_PROXY, {"{}"});
    EXPECT_EQ(shipped.exitCode, 1);
    EXPECT_EQ(shipped.output, refusal);
}

TEST(BrowserProxy, WithoutTheApplicationEachMessageIsAnsweredAndLimitsEndTheProgram)
{
    // Nothing listens: every message gets its own answer and the host reads on.
    const auto unavailable = runProxy(VOREL_TEST_PROXY, {"{}", "{}"});
    EXPECT_EQ(unavailable.exitCode, 0);
    EXPECT_EQ(unavailable.output, encodeFrame(R"({"ok":false,"error":"app-unavailable"})")
                                      + encodeFrame(R"({"ok":false,"error":"app-unavailable"})"));

    struct Case {
        const char* name;
        std::string input;
        std::size_t answers;
    };
    // Each row counts the answers before the input stops making sense. In the first, "{}" is
    // answered, the zero length ends the program and the last "{}" is not reached. In the last,
    // the prefix announces 9 bytes and 2 follow; its size of 6 is given explicitly because the
    // zero bytes would otherwise end the string. Every row leaves with exit code 0.
    const Case cases[] = {
        {"zero length ends it", encodeFrame("{}") + std::string(4, '\0') + encodeFrame("{}"), 1},
        {"over 1 MiB ends it", encodeFrame("{}") + encodeFrame(std::string(maxFrameLength + 1, ' ')), 1},
        {"exactly 1 MiB is relayed", encodeFrame(std::string(maxFrameLength, ' ')), 1},
        {"input cut inside a body", encodeFrame("{}") + std::string("\x09\x00\x00\x00{}", 6), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runCommand({VOREL_TEST_PROXY}, inputOf(c.input));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(replyObjects(result.output).size(), c.answers);
    }
}

// An empty reply from the handler makes the server close the connection. The host tells this from
// an absent application by its error word, and still answers the second message after the first
// was rejected.
TEST(BrowserProxy, AnApplicationThatClosesWithoutReplyIsRejected)
{
    BridgeServer::Handler handler;
    handler.handle = [](const QByteArray&, const BridgeHandshake&, const std::shared_ptr<BridgeWaits>&) { return QByteArray(); };
    BridgeServer server(VOREL_TEST_PROXY, handler);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());
    const auto result = runProxy(VOREL_TEST_PROXY, {"{}", "{}"});
    EXPECT_EQ(result.output, encodeFrame(R"({"ok":false,"error":"app-rejected"})")
                                 + encodeFrame(R"({"ok":false,"error":"app-rejected"})"));
}

// A server that admits python3, so the tests can send any bytes at all.
class RawPeerServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(server.start(socketFolder(), socketPath()), QString()); }

    // The arguments after the socket path are what the python client sends or does, in order: JSON
    // text for a frame, or words such as "pad:", "len:" and "sleep:". The call blocks until the
    // client has exited, so tests that must act meanwhile run it on a thread.
    test::CommandResult send(std::vector<std::string> frames)
    {
        std::vector<std::string> argv{"/usr/bin/python3", bridgeClient(), socketPath().toStdString()};
        argv.insert(argv.end(), frames.begin(), frames.end());
        return runCommand(argv);
    }

    // The limit covers the whole frame: a loaded machine can take more than a
    // second to carry a 1 MiB frame from python to the server, so it is long
    // enough for that, and the quiet peer below sleeps past it.
    std::atomic<int> requests = 0;
    // Declared after the counter its handler refers to, so it is destroyed first. SetUp starts it
    // before each test.
    BridgeServer server{pythonProgram(), echoHandler(requests), std::chrono::seconds(3)};
};

TEST_F(RawPeerServer, HandshakeRules)
{
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        int replies;
    };
    // What counts is that the key _handshake is present: false and null are accepted, and so is a
    // bundleId of the wrong type. An empty browser name is not. The sleeping client waits 4
    // seconds, past the server's limit of 3.
    const Case cases[] = {
        {"_handshake false is accepted", {"expect:1", R"({"_handshake":false,"browser":"B"})", "{}"}, 1},
        {"_handshake null is accepted", {"expect:1", R"({"_handshake":null,"browser":"B","bundleId":5})", "{}"}, 1},
        {"empty browser", {R"({"_handshake":1,"browser":""})", "{}"}, 0},
        {"no _handshake", {R"({"browser":"B"})", "{}"}, 0},
        {"not an object", {R"([1])", "{}"}, 0},
        {"no handshake within the limit", {"sleep:4"}, 0},
        {"zero-length handshake", {"len:0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = send(c.frames);
        EXPECT_EQ(static_cast<int>(replyLines(result.output).size()), c.replies) << result.output << result.errors;
        // Whether or not a reply came, the connection must end cleanly, without bytes of an
        // unfinished frame.
        EXPECT_NE(result.output.find("EOF 0"), std::string::npos) << result.output;
    }
}

TEST_F(RawPeerServer, RequestFramesAndOrder)
{
    const std::string handshake = R"({"_handshake":1,"browser":"B"})";
    // Two requests, two replies in order.
    auto result = send({"expect:2", handshake, R"({"n":1})", R"({"n":2})"});
    auto lines = replyLines(result.output);
    ASSERT_EQ(lines.size(), 2u);
    // The echo carries the request as a JSON string, so its quotes are escaped in the reply. The
    // raw literal therefore contains the backslashes.
    EXPECT_NE(lines[0].find(R"(\"n\":1)"), std::string::npos);
    EXPECT_NE(lines[1].find(R"(\"n\":2)"), std::string::npos);

    // Exactly 1 MiB is read; one byte more closes the connection unanswered.
    const std::string limit = std::to_string(maxFrameLength);
    EXPECT_EQ(replyLines(send({"expect:1", handshake, "pad:" + limit}).output).size(), 1u);
    EXPECT_EQ(replyLines(send({handshake, "pad:" + std::to_string(maxFrameLength + 1)}).output).size(), 0u);
    EXPECT_EQ(replyLines(send({handshake, "len:0"}).output).size(), 0u);
}

// A second server on the same path must fail to start, and must not remove or take over the socket
// while doing so. The client that connects afterwards is answered by the first server, and the
// second counts no request.
TEST_F(RawPeerServer, ASecondServerLeavesTheLiveListenerAlone)
{
    std::atomic<int> other = 0;
    BridgeServer second(pythonProgram(), echoHandler(other));
    EXPECT_EQ(second.start(socketFolder(), socketPath()),
              "Vorel could not open the connection the browser needs.");
    EXPECT_EQ(replyLines(send({"expect:1", R"({"_handshake":1,"browser":"B"})", "{}"}).output).size(), 1u);
    EXPECT_EQ(other, 0);
}

TEST_F(RawPeerServer, StoppingAnswersAWaitingRequestWithItsRefusalAndEndsConnections)
{
    // Frees the socket path held by the fixture's server, because this test needs a handler that
    // waits.
    server.stop();
    BridgeServer::Handler handler;
    std::atomic<bool> waiting = false;
    handler.handle = [&](const QByteArray&, const BridgeHandshake&, const std::shared_ptr<BridgeWaits>& shared) {
        BridgeWaits& waits = *shared;
        std::unique_lock lock(waits.mutex());
        // Set while the mutex is held. The wait below releases the mutex as it begins, so whoever
        // takes it after seeing the flag finds this handler already waiting.
        waiting = true;
        waits.wait(lock, [] { return false; }); // until the server stops
        return BridgeReply::encode(BridgeReply::failure(QStringLiteral("denied")));
    };
    BridgeServer waitingServer(pythonProgram(), handler);
    ASSERT_EQ(waitingServer.start(socketFolder(), socketPath()), QString());
    test::CommandResult result;
    // On a thread of its own, because send returns when the client has ended and the client is
    // waiting for its reply.
    std::thread client([&] { result = send({R"({"_handshake":1,"browser":"B"})", "{}"}); });
    while (!waiting) std::this_thread::yield();
    // Stopping has to wake the handler and still deliver its answer: the client must receive
    // "denied" and not just a closed connection.
    waitingServer.stop();
    // Joined before result is read, since the other thread writes it.
    client.join();
    const auto lines = replyLines(result.output);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"denied\""), std::string::npos);
    EXPECT_FALSE(waitingServer.listening());
}

TEST(BridgeListener, TheSocketFolderMustBeOurs)
{
    std::atomic<int> requests = 0;
    const QString root = QString::fromStdString(test::makeTempDir("sock"));
    // Missing: made with mode 0700, and the socket gets 0600.
    {
        // The inner block ends this server but leaves its folder, which the link further down
        // points to.
        BridgeServer server(VOREL_TEST_PROXY, echoHandler(requests));
        ASSERT_EQ(server.start(root + "/new", root + "/new/browser.sock"), QString());
        struct stat info {};
        // lstat looks at the path itself and would show a link as a link. The mask 07777 also
        // covers the set-id and sticky bits, so the mode must match exactly.
        ASSERT_EQ(::lstat(QFile::encodeName(root + "/new").constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ASSERT_EQ(::lstat(QFile::encodeName(root + "/new/browser.sock").constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // Open to others, or a link to a good folder: refused.
    QDir().mkpath(root + "/open");
    ::chmod(QFile::encodeName(root + "/open").constData(), 0755);
    ::symlink(QFile::encodeName(root + "/new").constData(), QFile::encodeName(root + "/link").constData());
    // "/open" has mode 0755, so others can enter it. "/link" leads to a folder with the right
    // mode, but is refused for being a link.
    for (const QString& folder : {root + "/open", root + "/link"}) {
        SCOPED_TRACE(folder.toStdString());
        BridgeServer server(VOREL_TEST_PROXY, echoHandler(requests));
        EXPECT_EQ(server.start(folder, folder + "/browser.sock"),
                  "Vorel could not open the connection the browser needs.");
        EXPECT_FALSE(server.listening());
    }
    // A path longer than a socket address holds.
    BridgeServer server(VOREL_TEST_PROXY, echoHandler(requests));
    // The name alone has 120 characters, and a Unix socket address on Linux holds 108 bytes for
    // the whole path. start must report this instead of binding a shortened path.
    const QString deep = root + "/" + QString(120, 'd');
    EXPECT_FALSE(server.start(deep, deep + "/browser.sock").isEmpty());
}

} // namespace
} // namespace vorel

namespace vorel {
namespace {

TEST_F(RawPeerServer, APeerThatStopsReadingDoesNotHoldUpStopping)
{
    test::CommandResult result;
    // A request whose echo is far larger than the socket's buffer, and a
    // client that reads nothing for a while.
    std::thread client([&] {
        // No "expect:" is given, so the client sends its large request and then sleeps for 3
        // seconds without reading.
        result = send({R"({"_handshake":1,"browser":"B"})", "pad:" + std::to_string(maxFrameLength), "sleep:3"});
    });
    while (requests == 0) std::this_thread::yield();
    // The request has been counted but its reply cannot be written out, as the peer's buffer fills
    // up. stop has to end that write instead of waiting for the client, which is left with no
    // complete reply.
    server.stop();
    EXPECT_FALSE(server.listening());
    client.join();
    EXPECT_TRUE(replyLines(result.output).empty());
}

} // namespace
} // namespace vorel

namespace vorel {
namespace {

TEST(BridgeServer, ServesAtMostEightConnectionsAtOnce)
{
    std::atomic<int> inside = 0;
    std::atomic<bool> release = false;
    // Each request waits on waits of its own.
    std::vector<std::shared_ptr<BridgeWaits>> requestWaits;
    std::mutex waitsMutex;
    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray&, const BridgeHandshake&, const std::shared_ptr<BridgeWaits>& waits) {
        {
            // The waits are stored before the counter goes up. Once the test sees the counter at
            // the maximum, the list is therefore complete and the release below reaches every
            // waiter. This lock is given up before the handler blocks, so the others can still
            // register.
            const std::lock_guard lock(waitsMutex);
            requestWaits.push_back(waits);
        }
        ++inside;
        std::unique_lock lock(waits->mutex());
        waits->wait(lock, [&] { return release.load(); });
        return BridgeReply::encode(BridgeReply::success());
    };
    BridgeServer server(pythonProgram(), handler);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());
    const auto client = [] {
        return runCommand({"/usr/bin/python3", bridgeClient(), socketPath().toStdString(), "expect:1",
                           R"({"_handshake":1,"browser":"B"})", "{}"});
    };
    // Sized before the threads start, because each of them keeps a reference to its element and a
    // growing vector would move them.
    std::vector<test::CommandResult> results(BridgeServer::maxConnections);
    std::vector<std::thread> clients;
    for (auto& result : results) clients.emplace_back([&result, client] { result = client(); });
    while (inside < BridgeServer::maxConnections) std::this_thread::yield();

    const test::CommandResult refused = client();
    // The extra client is closed at once and not queued, although its handshake is valid. The
    // counter stays where it was, so its request did not reach the handler.
    EXPECT_EQ(refused.output, "EOF 0\n");
    EXPECT_EQ(inside, BridgeServer::maxConnections);

    {
        const std::lock_guard lock(waitsMutex);
        // The flag is what the waiting handlers test, so it is set before they are woken. A
        // wake-up alone would send them back to waiting.
        release = true;
        for (const auto& waits : requestWaits) {
            // Passing through the lock orders the flag before the waiter's next check.
            { const std::lock_guard waitLock(waits->mutex()); }
            waits->notify();
        }
    }
    for (std::thread& thread : clients) thread.join();
    for (const auto& result : results) EXPECT_EQ(replyLines(result.output).size(), 1u);
}

} // namespace
} // namespace vorel

namespace vorel {
namespace {

// A client of the bridge socket from this very test program, which the server
// below trusts, so a test can hold connections open and quiet at will.
class QuietClient {
public:
    // A failed connection is remembered and not reported here; send then returns false.
    QuietClient()
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        // Copies at most one byte less than the field holds. The address was zeroed before, so the
        // path stays terminated.
        std::memcpy(address.sun_path, path.constData(), std::min<std::size_t>(path.size(), sizeof address.sun_path - 1));
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~QuietClient() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    QuietClient(const QuietClient&) = delete;
    QuietClient& operator=(const QuietClient&) = delete;

    bool send(std::string_view body) { return m_connected && writeAll(m_fd, encodeFrame(body)); }
    std::optional<std::string> reply()
    {
        // The deadline of 20 seconds keeps a silent server from hanging the test; an empty result
        // means that no whole frame was read.
        return readFrame(m_fd, maxFrameLength, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    }
    // The server closed the connection: end of file arrives (not just silence).
    bool endedByServer()
    {
        pollfd item{m_fd, POLLIN, 0};
        char byte = 0;
        // Polling first limits the wait to 20 seconds. A read of 0 bytes is end of file, while an
        // unread reply would give 1 and count as not ended, so replies must be taken before this
        // is called.
        return ::poll(&item, 1, 20'000) == 1 && ::read(m_fd, &byte, 1) == 0;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

constexpr std::string_view quietHandshake = R"({"_handshake":1,"browser":"Quiet"})";

TEST(BridgeServer, ConnectionsThatGoQuietAreEndedAndLetOthersIn)
{
    std::atomic<int> requests = 0;
    std::atomic<int> handshakes = 0;
    BridgeServer::Handler handler = echoHandler(requests);
    handler.accepted = [&](const BridgeHandshake&) { ++handshakes; };
    // The path stands for the running program itself, so the server admits QuietClient. The limit
    // of 300 ms lets the quiet connections run out quickly.
    BridgeServer server("/proc/self/exe", handler, std::chrono::milliseconds(300));
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());

    // Every slot taken by a connection that shakes hands and then says
    // nothing (one of them after a first request and its reply).
    std::vector<std::unique_ptr<QuietClient>> quiet;
    for (int i = 0; i < BridgeServer::maxConnections; ++i) {
        quiet.push_back(std::make_unique<QuietClient>());
        ASSERT_TRUE(quiet.back()->send(quietHandshake));
    }
    ASSERT_TRUE(quiet[0]->send(R"({"n":1})"));
    // Reading the reply empties the connection, which endedByServer needs to see the end of file.
    // This client also shows that the limit applies between requests and not just before the
    // first.
    ASSERT_TRUE(quiet[0]->reply());
    // Makes sure that every slot was really taken by an accepted handshake, so the connections end
    // for being quiet and not for failing to shake hands.
    ASSERT_TRUE(test::waitUntil([&] { return handshakes == BridgeServer::maxConnections; }));

    // The server ends each of them by itself...
    for (const auto& client : quiet) EXPECT_TRUE(client->endedByServer());
    // ...and a browser that comes now is served.
    const bool served = test::waitUntil([&] {
        // A new connection on each try, because a slot may become free slightly after its client
        // saw the end. A try that is refused returns false and is repeated.
        QuietClient browser;
        if (!browser.send(quietHandshake) || !browser.send(R"({"n":2})")) return false;
        const std::optional<std::string> reply = browser.reply();
        return reply && reply->find(R"(\"n\":2)") != std::string::npos;
    });
    EXPECT_TRUE(served);
}

TEST(BridgeServer, ARequestWaitingForTheUserIsNotCutByTheFrameLimit)
{
    const auto limit = std::chrono::milliseconds(300);
    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray&, const BridgeHandshake&, const std::shared_ptr<BridgeWaits>& waits) {
        // A consent prompt the user answers well after the frame limit.
        std::unique_lock lock(waits->mutex());
        // The predicate stays false, so the deadline ends this wait: 4 times 300 ms, or 1200 ms.
        // That is well past the frame limit, and the reply must still arrive, so the limit may
        // cover reading a frame but not the time a handler takes.
        waits->wait(lock, [] { return false; }, BridgeWaits::Clock::now() + 4 * limit);
        return BridgeReply::encode(BridgeReply::failure(QStringLiteral("denied")));
    };
    BridgeServer server("/proc/self/exe", handler, limit);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());
    QuietClient client;
    ASSERT_TRUE(client.send(quietHandshake));
    ASSERT_TRUE(client.send(R"({"cmd":"delete"})"));
    const std::optional<std::string> reply = client.reply();
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->find("\"denied\""), std::string::npos);
}

} // namespace
} // namespace vorel
