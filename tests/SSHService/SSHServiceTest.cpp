// The terminal's SSH service against real servers on loopback: sign-in, the
// shell on a pseudo-terminal, failures as the user reads them, a jump host
// and local port forwards.
#include "SSH/HostKeyStore.h"
#include "SSH/PasswordCache.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "support/DropbearFixture.h"
#include "support/EchoServer.h"
#include "support/Loopback.h"
#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace vorel;
using namespace vorel::test;

namespace {

// Runs the main thread's queued calls until `condition` holds; false on time-out.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void pumpFor(int ms)
{
    waitFor([] { return false; }, ms);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The terminal session's side: records states and output, reports output consumed.
class Recorder final : public SSHServiceDelegate {
public:
    explicit Recorder(SSHService& service) : service_(service) { service.setDelegate(this); }

    void sshStateChanged(const SSHConnectionState& state) override { states.push_back(state); }
    void sshOutputReceived(const QByteArray& bytes) override
    {
        received += bytes.size();
        if (!consume) return;
        output += bytes.toStdString();
        service_.outputConsumed(bytes.size());
    }

    // A terminal that stops drawing reports nothing consumed.
    bool consume = true;
    std::int64_t received = 0;

    bool waitForState(SSHConnectionState::Case wanted, int ms = 30000)
    {
        return waitFor([&] { return !states.empty() && states.back().is(wanted); }, ms);
    }
    bool waitForEnd(int ms = 40000)
    {
        return waitFor(
            [&] {
                return !states.empty() && (states.back().is(SSHConnectionState::Case::failed) ||
                                           states.back().is(SSHConnectionState::Case::disconnected));
            },
            ms);
    }
    bool waitForOutput(const std::string& text, int ms = 20000)
    {
        return waitFor([&] { return output.find(text) != std::string::npos; }, ms);
    }
    std::string failure() const
    {
        for (const auto& state : states)
            if (state.is(SSHConnectionState::Case::failed)) return state.text->toStdString();
        return "";
    }
    bool sawConnected() const
    {
        return std::any_of(states.begin(), states.end(),
                           [](const auto& s) { return s.is(SSHConnectionState::Case::connected); });
    }

    std::vector<SSHConnectionState> states;
    std::string output;

private:
    SSHService& service_;
};

class SSHServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
        SSHService::setInteractivePasswordHandler(nullptr);
    }
    void TearDown() override
    {
        VorelHostKeyDelegate::setAsker(nullptr);
        SSHService::setInteractivePasswordHandler(nullptr);
    }

    static SSHConnectParams paramsFor(const SshdFixture& sshd)
    {
        SSHConnectParams params;
        params.host = sshd.host();
        params.port = sshd.port();
        params.username = sshd.userName();
        return params;
    }

    // Signs in with a fresh Ed25519 key that the server accepts.
    static SSHConnectParams keyParamsFor(SshdFixture& sshd)
    {
        auto params = paramsFor(sshd);
        params.privateKeyPEM = readFile(sshd.generateUserKey("ed25519").privatePath);
        return params;
    }

    // Runs `command` in the shell and waits for the marker it prints after.
    static void run(SSHService& service, Recorder& recorder, const std::string& command, const std::string& marker)
    {
        service.send(QByteArray::fromStdString(command + "; echo " + marker.substr(0, 3) + "''" + marker.substr(3) + "\n"));
        ASSERT_TRUE(recorder.waitForOutput(marker)) << recorder.output;
    }
};

TEST_F(SSHServiceTest, ShellOnAPseudoTerminalWithStoredKeyFollowsResize)
{
    SshdFixture sshd;
    SSHService service;
    Recorder recorder(service);
    auto params = keyParamsFor(sshd);
    params.initialCols = 91;
    params.initialRows = 27;
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure() << sshd.log();
    EXPECT_TRUE(service.hasShellChannel());

    run(service, recorder, "echo \"term=$TERM\"", "DONE-1");
    EXPECT_NE(recorder.output.find("term=xterm-256color"), std::string::npos) << recorder.output;
    run(service, recorder, "stty size", "DONE-2");
    EXPECT_NE(recorder.output.find("27 91"), std::string::npos) << recorder.output;
    service.resize(120, 40);
    run(service, recorder, "stty size", "DONE-3");
    EXPECT_NE(recorder.output.find("40 120"), std::string::npos) << recorder.output;

    service.send("exit\n");
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::disconnected)) << recorder.output;
    EXPECT_FALSE(service.hasShellChannel());
}

TEST_F(SSHServiceTest, DefaultKeyFilesInTheHomeFolder)
{
    SshdFixture sshd;
    const auto key = sshd.generateUserKey("ecdsa");
    const auto sshFolder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
    std::filesystem::create_directories(sshFolder);
    std::ofstream(sshFolder / "id_ed25519") << "not a key at all\n"; // skipped silently
    std::filesystem::copy_file(key.privatePath, sshFolder / "id_ecdsa",
                               std::filesystem::copy_options::overwrite_existing);
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(sshd);
    params.tryDefaultKeys = true;
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
    run(service, recorder, "echo sum-$((6*7))", "DONE-1");
    EXPECT_NE(recorder.output.find("sum-42"), std::string::npos);
}

TEST_F(SSHServiceTest, StoredPasswordSignsIn)
{
    SshdOptions options;
    options.password = "stored secret";
    SshdFixture sshd(options);
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(sshd);
    params.password = "stored secret";
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
}

// A typed password is cached only once the server has accepted it; the wrong
// one typed first never reaches the cache. Another tab then signs in without asking.
TEST_F(SSHServiceTest, TypedPasswordIsCachedOnlyAfterTheServerAcceptedIt)
{
    SshdOptions options;
    options.password = "typed secret";
    SshdFixture sshd(options);
    std::vector<std::string> answers{"wrong guess", "typed secret"};
    int asked = 0;
    SSHService::setInteractivePasswordHandler(
        [&](const std::string&, const std::string&, std::uint64_t, SSHService::PasswordAnswer answer) {
            answer(answers.at(static_cast<std::size_t>(asked++)));
        });
    auto params = paramsFor(sshd);
    params.cachePassword = true;
    const auto key = params.passwordCacheKey();
    {
        SSHService service;
        Recorder recorder(service);
        service.connect(params);
        ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(PasswordCache::shared().lookup(key), "typed secret");

        SSHService secondTab;
        Recorder second(secondTab);
        secondTab.connect(params);
        ASSERT_TRUE(second.waitForState(SSHConnectionState::Case::connected)) << second.failure();
        EXPECT_EQ(asked, 2) << "the cached password is offered without asking";
        service.disconnect();
        EXPECT_FALSE(PasswordCache::shared().lookup(key)) << "closing the tab forgets it";
    }
}

// Every failure ends in one sentence, and none waits for the set-up timer.
TEST_F(SSHServiceTest, FailureSentences)
{
    SshdOptions options;
    options.password = "right";
    SshdFixture sshd(options);
    const auto stranger = SshKeyPair::generate(makeTempDir(), "ed25519");
    struct Case {
        const char* name;
        std::function<void(SSHConnectParams&)> change;
        bool trustHostKey;
        std::string sentence;
    };
    const std::vector<Case> cases{
        {"refused port", [](SSHConnectParams& p) { p.port = freeLoopbackPort(); }, true,
         "Connection refused (the port may be closed)."},
        {"wrong password", [](SSHConnectParams& p) { p.password = "wrong"; }, true,
         "The server didn't accept the password or key."},
        {"unauthorized key, no password",
         [&](SSHConnectParams& p) { p.privateKeyPEM = readFile(stranger.privatePath); }, true,
         "Couldn't sign in: none of the sign-in methods the server accepts could be used. (password, publickey)"},
        {"unreadable key", [](SSHConnectParams& p) { p.privateKeyPEM = "-----BEGIN NOTHING-----"; }, true, ""},
        {"jump host refused",
         [](SSHConnectParams& p) {
             p.jump = SSHConnectParams::JumpParams{"127.0.0.1", freeLoopbackPort(), "nobody", "", "", false};
         },
         true, "Jump host: Connection refused (the port may be closed)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SSHService service;
        Recorder recorder(service);
        auto params = paramsFor(sshd);
        c.change(params);
        const auto started = std::chrono::steady_clock::now();
        service.connect(params);
        ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::failed, 25000)) << sshd.log();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        if (!c.sentence.empty())
            EXPECT_EQ(recorder.failure(), c.sentence);
        else
            EXPECT_FALSE(recorder.failure().empty());
        EXPECT_FALSE(recorder.sawConnected());
    }
}

// A refused host key ends the attempt with the refusal, not a time-out.
TEST_F(SSHServiceTest, UntrustedHostKeyFails)
{
    SshdFixture sshd;
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(false); });
    SSHService service;
    Recorder recorder(service);
    auto params = keyParamsFor(sshd);
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::failed, 25000));
    EXPECT_FALSE(recorder.sawConnected());
    EXPECT_FALSE(recorder.failure().empty());
}

// An attempt still in flight when the tab closes never reports again, and
// its password question's late answer changes nothing.
TEST_F(SSHServiceTest, DisconnectCancelsTheAttemptInFlight)
{
    SshdOptions options;
    options.password = "late";
    SshdFixture sshd(options);
    SSHService::PasswordAnswer pending;
    std::uint64_t askedFor = 0;
    std::vector<std::uint64_t> withdrawn;
    SSHService::setInteractivePasswordHandler(
        [&](const std::string&, const std::string&, std::uint64_t token, SSHService::PasswordAnswer answer) {
            askedFor = token;
            pending = std::move(answer);
        },
        [&](std::uint64_t token) { withdrawn.push_back(token); });
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(sshd);
    params.cachePassword = true;
    service.connect(params);
    ASSERT_TRUE(waitFor([&] { return bool(pending); }, 20000)) << sshd.log();
    service.disconnect();
    // Closing the tab takes its question off the screen.
    EXPECT_NE(askedFor, 0u);
    EXPECT_EQ(withdrawn, std::vector<std::uint64_t>{askedFor});
    // The server sees the connection go; the late answer has nothing left to use.
    ASSERT_TRUE(waitFor([&] { return sshd.log().find("Connection closed by") != std::string::npos; }, 20000))
        << sshd.log();
    pending("late");
    pumpFor(500);
    ASSERT_FALSE(recorder.states.empty());
    EXPECT_TRUE(recorder.states.back().is(SSHConnectionState::Case::disconnected));
    EXPECT_FALSE(recorder.sawConnected());
    EXPECT_FALSE(service.hasConnection());
    EXPECT_FALSE(PasswordCache::shared().lookup(params.passwordCacheKey()));
}

TEST_F(SSHServiceTest, JumpHostCarriesTheInnerConnection)
{
    SshdOptions jumpOptions;
    jumpOptions.config = {"LogLevel DEBUG1"};
    SshdFixture jumpHost(jumpOptions);
    SshdFixture target;
    const auto jumpKey = jumpHost.generateUserKey("ed25519");
    const auto targetKey = target.generateUserKey("ecdsa");
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(target);
    params.privateKeyPEM = readFile(targetKey.privatePath);
    SSHConnectParams::JumpParams jump;
    jump.host = jumpHost.host();
    jump.port = jumpHost.port();
    jump.username = jumpHost.userName();
    jump.password = ""; // counts as none
    jump.privateKeyPEM = readFile(jumpKey.privatePath);
    params.jump = jump;
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure() << jumpHost.log();
    run(service, recorder, "echo inner-$((2+3))", "DONE-1");
    EXPECT_NE(recorder.output.find("inner-5"), std::string::npos);
    // The jump host opened the inner connection for us.
    EXPECT_TRUE(waitFor([&] { return jumpHost.log().find("direct_tcpip") != std::string::npos; }, 10000))
        << jumpHost.log();
}

// Counts occurrences of `text` in `haystack`.
std::size_t occurrences(const std::string& haystack, const std::string& text)
{
    std::size_t count = 0;
    for (auto at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++count;
    return count;
}

// An idle connected session keeps the connection busy: sshd (which logs each
// global request it receives at debug level) sees the first keepalive about
// 30 s after the shell opened and the next about 30 s later; the refusal it
// answers with leaves the shell working.
TEST_F(SSHServiceTest, ConnectedSessionSendsAKeepaliveEveryThirtySeconds)
{
    SshdOptions options;
    options.config = {"LogLevel DEBUG1"};
    SshdFixture sshd(options);
    SSHService service;
    Recorder recorder(service);
    auto params = keyParamsFor(sshd);
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
    const auto connectedAt = std::chrono::steady_clock::now();

    const std::string keepaliveLine = "rtype cancel-tcpip-forward want_reply 1";
    std::vector<std::chrono::steady_clock::duration> seenAt;
    waitFor(
        [&] {
            const auto count = occurrences(sshd.log(), keepaliveLine);
            while (seenAt.size() < count) seenAt.push_back(std::chrono::steady_clock::now() - connectedAt);
            return seenAt.size() >= 2;
        },
        100000);
    ASSERT_GE(seenAt.size(), 2u) << "keepalives seen within 100 s: " << seenAt.size() << "\n" << sshd.log();
    using std::chrono::seconds;
    EXPECT_GE(seenAt[0], seconds(25)) << "the first keepalive waits a whole interval";
    EXPECT_GE(seenAt[1] - seenAt[0], seconds(25)) << "keepalives are an interval apart";

    EXPECT_TRUE(recorder.states.back().is(SSHConnectionState::Case::connected));
    run(service, recorder, "echo alive-$((3*4))", "DONE-1");
    EXPECT_NE(recorder.output.find("alive-12"), std::string::npos);
}

// Three tabs opening the same new server at once ask one host-key question.
// Trusting it lets all three in and stores the key once; refusing it fails
// all three with the refusal.
TEST_F(SSHServiceTest, ConcurrentFirstConnectionsShareOneHostKeyQuestion)
{
    for (const bool trust : {true, false}) {
        SCOPED_TRACE(trust ? "trusted" : "refused");
        SshdFixture sshd;
        std::vector<HostKeyQuestion> questions;
        std::vector<std::function<void(bool)>> answers;
        VorelHostKeyDelegate::setAsker([&](const HostKeyQuestion& question, std::function<void(bool)> answer) {
            questions.push_back(question);
            answers.push_back(std::move(answer));
        });

        std::vector<std::unique_ptr<SSHService>> services;
        std::vector<std::unique_ptr<Recorder>> recorders;
        auto params = keyParamsFor(sshd);
        for (int i = 0; i < 3; ++i) {
            services.push_back(std::make_unique<SSHService>());
            recorders.push_back(std::make_unique<Recorder>(*services.back()));
        }
        for (auto& service : services) service->connect(params);

        // All three have met the new key and wait on the one question.
        ASSERT_TRUE(waitFor(
            [&] { return VorelHostKeyDelegate::connectionsAwaitingFirstUseAnswer(sshd.host(), sshd.port()) == 3; },
            30000))
            << sshd.log();
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].kind, HostKeyQuestion::Kind::firstUse);
        EXPECT_EQ(questions[0].host, sshd.host());
        EXPECT_EQ(questions[0].port, sshd.port());
        answers[0](trust);

        const auto knownHosts = HostKeyStore::defaultFilePath();
        const std::string entry = sshd.host() + ":" + std::to_string(sshd.port()) + " ";
        if (trust) {
            for (auto& recorder : recorders)
                ASSERT_TRUE(recorder->waitForState(SSHConnectionState::Case::connected)) << recorder->failure();
            EXPECT_EQ(occurrences(readTextFile(knownHosts), entry), 1u) << readTextFile(knownHosts);
            EXPECT_NE(readTextFile(knownHosts).find(entry + sshd.hostKeyLine("ed25519") + "\n"), std::string::npos)
                << readTextFile(knownHosts);
        } else {
            for (auto& recorder : recorders) {
                ASSERT_TRUE(recorder->waitForState(SSHConnectionState::Case::failed, 25000));
                EXPECT_EQ(recorder->failure(), "Host key was not trusted — connection cancelled.");
                EXPECT_FALSE(recorder->sawConnected());
            }
            EXPECT_EQ(occurrences(readTextFile(knownHosts), entry), 0u) << readTextFile(knownHosts);
        }
        EXPECT_EQ(questions.size(), 1u) << "no second question once the first was answered";
        VorelHostKeyDelegate::setAsker(nullptr);
    }
}

TEST_F(SSHServiceTest, DropbearRunsAShell)
{
    DropbearFixture dropbear;
    const auto key = dropbear.generateUserKey("ed25519");
    SSHService service;
    Recorder recorder(service);
    SSHConnectParams params;
    params.host = dropbear.host();
    params.port = dropbear.port();
    params.username = dropbear.userName();
    params.privateKeyPEM = readFile(key.privatePath);
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure() << dropbear.log();
    run(service, recorder, "echo \"$TERM\"", "DONE-1");
    EXPECT_NE(recorder.output.find("xterm-256color"), std::string::npos);
}

} // namespace

namespace {

char patternByte(std::size_t offset) { return static_cast<char>((offset * 7919 + offset / 4099) & 0xff); }

} // namespace

// 64 MiB go through the forward to the echo server and back intact; our end
// of input reaches the echo server, whose end of output comes back.
TEST_F(SSHServiceTest, PortForwardCarriesBulkDataAndPassesHalfCloseOn)
{
    SshdFixture sshd;
    EchoServer echo;
    SSHService service;
    Recorder recorder(service);
    auto params = keyParamsFor(sshd);
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();

    const int localPort = freeLoopbackPort();
    std::vector<bool> reports;
    service.startTunnel(localPort, "127.0.0.1", echo.port(), [&](bool up) { reports.push_back(up); });
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }, 10000));
    ASSERT_TRUE(reports.front());

    constexpr std::size_t total = 64u * 1024 * 1024;
    std::atomic<bool> finished = false;
    std::size_t received = 0;
    bool intact = true;
    bool endSeen = false;
    std::thread client([&] {
        const int fd = connectLoopback(localPort, std::chrono::seconds(60));
        if (fd < 0) {
            finished = true;
            return;
        }
        std::thread writer([fd] {
            std::vector<char> chunk(256 * 1024);
            for (std::size_t offset = 0; offset < total;) {
                const auto size = std::min(chunk.size(), total - offset);
                for (std::size_t i = 0; i < size; ++i) chunk[i] = patternByte(offset + i);
                for (std::size_t sent = 0; sent < size;) {
                    const auto n = ::write(fd, chunk.data() + sent, size - sent);
                    if (n <= 0) return;
                    sent += static_cast<std::size_t>(n);
                }
                offset += size;
            }
            ::shutdown(fd, SHUT_WR);
        });
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const auto got = ::read(fd, buffer.data(), buffer.size());
            if (got == 0) endSeen = true;
            if (got <= 0) break;
            for (ssize_t i = 0; i < got && intact; ++i)
                if (buffer[static_cast<std::size_t>(i)] != patternByte(received + static_cast<std::size_t>(i))) intact = false;
            received += static_cast<std::size_t>(got);
        }
        writer.join();
        ::close(fd);
        finished = true;
    });
    const bool done = waitFor([&] { return finished.load(); }, 240000);
    if (!done) service.disconnect();
    client.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(received, total);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(endSeen) << "the echo server's end of output came back";

    service.disconnect();
    EXPECT_TRUE(waitFor([&] { return reports.size() == 2; }, 10000)) << "the listener reports it closed";
}

// A target the server cannot reach closes the local socket. The channel
// request names the forward's listening port as where the connection came from.
TEST_F(SSHServiceTest, RefusedForwardTargetClosesTheLocalSocket)
{
    SshdOptions options;
    options.config = {"LogLevel DEBUG1"};
    SshdFixture sshd(options);
    SSHService service;
    Recorder recorder(service);
    auto params = keyParamsFor(sshd);
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
    const int localPort = freeLoopbackPort();
    bool up = false;
    service.startTunnel(localPort, "127.0.0.1", freeLoopbackPort(), [&](bool isUp) { up = isUp; });
    ASSERT_TRUE(waitFor([&] { return up; }, 10000));

    std::atomic<long> got = -2;
    std::thread client([&] {
        const int fd = connectLoopback(localPort, std::chrono::seconds(60));
        char byte;
        got = fd < 0 ? -3 : ::read(fd, &byte, 1);
        if (fd >= 0) ::close(fd);
    });
    const bool closed = waitFor([&] { return got != -2; }, 30000);
    client.join();
    ASSERT_TRUE(closed);
    EXPECT_LE(got.load(), 0) << "end of input or reset, never data";
    EXPECT_NE(got.load(), -3) << "the listener accepted the connection";
    EXPECT_TRUE(recorder.states.back().is(SSHConnectionState::Case::connected)) << "the shell is unaffected";
    const std::string originator = "originator 127.0.0.1 port " + std::to_string(localPort) + ",";
    EXPECT_TRUE(waitFor([&] { return sshd.log().find(originator) != std::string::npos; }, 10000)) << sshd.log();
}

// Output the terminal has not consumed holds the shell's window: a flood
// stops near the bound and goes on once the terminal catches up.
TEST_F(SSHServiceTest, UnconsumedOutputHoldsTheShell)
{
    SshdFixture sshd;
    SSHService service;
    Recorder recorder(service);
    auto params = keyParamsFor(sshd);
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
    recorder.consume = false;
    constexpr std::int64_t flood = 48 * 1024 * 1024;
    service.send("head -c 50331648 /dev/zero | tr '\\0' x; echo; echo FLOOD''-END\n");
    ASSERT_TRUE(waitFor([&] { return recorder.received > SSHService::maxUnconsumedOutput; }, 60000))
        << recorder.received;
    pumpFor(3000);
    const auto held = recorder.received;
    EXPECT_GT(held, SSHService::maxUnconsumedOutput);
    EXPECT_LT(held, flood / 2) << "output stopped while the terminal consumed nothing";

    service.outputConsumed(held);
    recorder.consume = true;
    ASSERT_TRUE(recorder.waitForOutput("FLOOD-END", 60000)) << recorder.received;
    EXPECT_GE(recorder.received, flood);
}
