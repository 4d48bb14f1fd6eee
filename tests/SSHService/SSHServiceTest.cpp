// The terminal's SSH service against real servers on loopback: sign-in, the
// shell on a pseudo-terminal, failures as the user reads them, a jump host
// and local port forwards.
#include "Net/ClientBootstrap.h"
#include "Net/EventLoopGroup.h"
#include "SSH/HostKeyStore.h"
#include "SSH/PasswordCache.h"
#include "SSH/PasswordQuestions.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "support/AsyncSSHServerFixture.h"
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
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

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

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const auto n = ::read(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const auto n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies one direction until its end, then ends the other side's input.
// Once the other side takes nothing more, the rest is read and dropped.
void pump(int from, int to)
{
    std::vector<std::uint8_t> buffer(64 * 1024);
    bool passing = true;
    for (;;) {
        const auto n = ::read(from, buffer.data(), buffer.size());
        if (n <= 0) break;
        passing = passing && writeAll(to, buffer.data(), static_cast<std::size_t>(n));
    }
    ::shutdown(to, SHUT_WR);
}

// Stands between one client and a real server during the unencrypted first
// key exchange: either spoils the signature in the server's reply, as a peer
// without the host key's private half would send it, or ends the connection
// where the server's key-exchange offer would come, as a server that gives up
// during set-up. Everything else passes unchanged.
class KeyExchangeRelay {
public:
    enum class Mode { spoilSignature, closeBeforeServerOffer };

    KeyExchangeRelay(int serverPort, Mode mode) : serverPort_(serverPort), mode_(mode)
    {
        listener_ = listenOnLoopback(port_, 1);
        thread_ = std::thread([this] { serve(); });
    }
    ~KeyExchangeRelay()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }

    int port() const { return port_; }

private:
    void serve() const
    {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const timeval limit {60, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const int server = connectLoopback(serverPort_, std::chrono::seconds(60));
        if (server >= 0) {
            // What the client sends is always read, so ending our side is a
            // clean end of input for it, never a reset.
            std::thread upstream([client, server] { pump(client, server); });
            if (passKeyExchange(server, client))
                pump(server, client);
            else
                ::shutdown(client, SHUT_WR);
            upstream.join();
            ::close(server);
        }
        ::close(client);
    }

    // Passes the identification line and the unencrypted packets of the first
    // key exchange on until the one this relay changes; true when the rest is
    // to pass unchanged.
    bool passKeyExchange(int from, int to) const
    {
        std::vector<std::uint8_t> line;
        while (line.empty() || line.back() != '\n') {
            std::uint8_t c;
            if (!readAll(from, &c, 1)) return false;
            line.push_back(c);
        }
        if (!writeAll(to, line.data(), line.size())) return false;
        const auto uint32At = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
            return std::uint32_t(bytes.at(at)) << 24 | std::uint32_t(bytes.at(at + 1)) << 16
                | std::uint32_t(bytes.at(at + 2)) << 8 | std::uint32_t(bytes.at(at + 3));
        };
        for (;;) {
            std::vector<std::uint8_t> packet(4);
            if (!readAll(from, packet.data(), 4)) return false;
            const auto length = uint32At(packet, 0);
            if (length < 2 || length > 256 * 1024) return false;
            packet.resize(4 + length);
            if (!readAll(from, packet.data() + 4, length)) return false;
            // Length, padding length, then the payload, led by its message number.
            const std::uint8_t number = packet[5];
            if (mode_ == Mode::closeBeforeServerOffer && number == 20) return false;
            const bool reply = number == 31; // host key, server's public value, signature
            if (reply && mode_ == Mode::spoilSignature) {
                std::size_t at = 6;
                at += 4 + uint32At(packet, at);
                at += 4 + uint32At(packet, at);
                packet.at(at + 4 + uint32At(packet, at) - 1) ^= 0x01;
            }
            if (!writeAll(to, packet.data(), packet.size())) return false;
            if (reply) return true;
        }
    }

    int serverPort_;
    Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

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
        setInteractivePasswordHandler(nullptr);
        setPasswordWithdrawalHandler(nullptr);
    }
    void TearDown() override
    {
        VorelHostKeyDelegate::setAsker(nullptr);
        setInteractivePasswordHandler(nullptr);
        setPasswordWithdrawalHandler(nullptr);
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
    auto params = paramsFor(sshd);
    params.cachePassword = true;
    const auto key = params.passwordCacheKey();
    // What the cache held each time the user was asked.
    std::vector<std::optional<std::string>> cachedWhenAsked;
    setInteractivePasswordHandler([&](const QString&, const QString&, quint64, PasswordCompletion answer) {
        cachedWhenAsked.push_back(PasswordCache::shared().lookup(key));
        answer(QString::fromStdString(answers.at(static_cast<std::size_t>(asked++))));
    });
    {
        SSHService service;
        Recorder recorder(service);
        service.connect(params);
        ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(cachedWhenAsked, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}))
            << "the refused guess was never cached";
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
    SshdOptions chachaOnly;
    chachaOnly.config = {"Ciphers chacha20-poly1305@openssh.com"};
    SshdFixture noCommonCipher(chachaOnly);
    KeyExchangeRelay closing(sshd.port(), KeyExchangeRelay::Mode::closeBeforeServerOffer);
    KeyExchangeRelay spoiler(sshd.port(), KeyExchangeRelay::Mode::spoilSignature);
    // A name the resolver refuses without asking the network.
    const std::string unresolvable = "no such host!";
    const std::string resolverText = [&] {
        net::EventLoopGroup group;
        try {
            std::rethrow_exception(net::ClientBootstrap(group).connect(unresolvable, 22).waitResult().error());
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }();
    const std::string noUsableMethod = "Couldn't sign in: none of the sign-in methods the server accepts could be used.";
    struct Case {
        const char* name;
        std::function<void(SSHConnectParams&)> change;
        std::string sentence;
        bool cancelPrompt = false;
        bool refuseHostKey = false;
    };
    const std::vector<Case> cases{
        // First, while the server's key is still unknown.
        {"host key refused", [](SSHConnectParams&) {}, "Host key was not trusted — connection cancelled.", false, true},
        {"refused port", [](SSHConnectParams& p) { p.port = freeLoopbackPort(); },
         "Connection refused (the port may be closed)."},
        {"unknown host name", [&](SSHConnectParams& p) { p.host = unresolvable; }, resolverText},
        // Cut to 16 bits it would be the server's own port.
        {"port out of range",
         [&](SSHConnectParams& p) {
             p.port += 65536;
             p.password = "right";
         },
         "The target port must lie between 0 and 65535."},
        {"jump-host port out of range",
         [&](SSHConnectParams& p) {
             p.jump = SSHConnectParams::JumpParams{sshd.host(), sshd.port() + 65536, sshd.userName(), "right", "", false};
         },
         "Jump host: The port must lie between 0 and 65535."},
        {"target port out of range behind a jump host",
         [&](SSHConnectParams& p) {
             p.jump = SSHConnectParams::JumpParams{sshd.host(), sshd.port(), sshd.userName(), "right", "", false};
             p.port += 65536;
         },
         "Tunnel to target failed: The target port must lie between 0 and 65535."},
        {"wrong password", [](SSHConnectParams& p) { p.password = "wrong"; },
         "The server didn't accept the password or key."},
        {"unauthorized key, no password",
         [&](SSHConnectParams& p) { p.privateKeyPEM = readFile(stranger.privatePath); },
         noUsableMethod + " (password, publickey)"},
        {"password prompt cancelled", [](SSHConnectParams&) {},
         noUsableMethod + " (password, publickey, hostbased, keyboard-interactive)", true},
        {"unreadable key", [](SSHConnectParams& p) { p.privateKeyPEM = "-----BEGIN NOTHING-----"; },
         "Couldn't read the private key file (invalid OpenSSH format)."},
        {"no cipher in common", [&](SSHConnectParams& p) { p.port = noCommonCipher.port(); },
         "Couldn't agree on encryption settings with the server — it may only offer algorithms Vorel doesn't support "
         "yet. (WireSSHError.keyExchangeNegotiationFailure)"},
        {"server closes during set-up", [&](SSHConnectParams& p) { p.port = closing.port(); },
         "The server closed the connection before the SSH session was set up. It may not support any of the "
         "algorithms Vorel offers. (ChannelError.eof)"},
        {"host-key signature does not verify", [&](SSHConnectParams& p) { p.port = spoiler.port(); },
         "The server's identity proof didn't verify — connection refused. (WireSSHError.invalidExchangeHashSignature)"},
        {"unreadable jump-host key",
         [&](SSHConnectParams& p) {
             p.jump = SSHConnectParams::JumpParams{sshd.host(), sshd.port(), sshd.userName(), "", "-----BEGIN NOTHING-----",
                                                   false};
         },
         "Jump host key: Couldn't read the private key file (invalid OpenSSH format)."},
        {"jump host refused",
         [](SSHConnectParams& p) {
             p.jump = SSHConnectParams::JumpParams{"127.0.0.1", freeLoopbackPort(), "nobody", "", "", false};
         },
         "Jump host: Connection refused (the port may be closed)."},
        // Offered, an empty password would be refused; counted as none, nothing is left to offer.
        {"empty jump-host password",
         [&](SSHConnectParams& p) {
             p.jump = SSHConnectParams::JumpParams{sshd.host(), sshd.port(), sshd.userName(), "", "", false};
         },
         "Tunnel to target failed: " + noUsableMethod + " (password, publickey, hostbased, keyboard-interactive)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cancelPrompt)
            setInteractivePasswordHandler(
                [](const QString&, const QString&, quint64, PasswordCompletion answer) { answer(std::nullopt); });
        else
            setInteractivePasswordHandler(nullptr);
        VorelHostKeyDelegate::setAsker([trust = !c.refuseHostKey](const HostKeyQuestion&, std::function<void(bool)> answer) {
            answer(trust);
        });
        SSHService service;
        Recorder recorder(service);
        auto params = paramsFor(sshd);
        c.change(params);
        const auto started = std::chrono::steady_clock::now();
        service.connect(params);
        ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::failed, 25000)) << sshd.log();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(recorder.failure(), c.sentence);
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
    EXPECT_EQ(recorder.failure(), "Host key was not trusted — connection cancelled.");
}

// An attempt still in flight when the tab closes never reports again, and
// its password question's late answer changes nothing.
TEST_F(SSHServiceTest, DisconnectCancelsTheAttemptInFlight)
{
    SshdOptions options;
    options.password = "late";
    SshdFixture sshd(options);
    PasswordCompletion pending;
    std::uint64_t askedFor = 0;
    std::vector<std::uint64_t> withdrawn;
    setInteractivePasswordHandler([&](const QString&, const QString&, quint64 token, PasswordCompletion answer) {
        askedFor = token;
        pending = std::move(answer);
    });
    setPasswordWithdrawalHandler([&](quint64 token) { withdrawn.push_back(token); });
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
    pending(QStringLiteral("late"));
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

        // All three have met the new key and wait on the one question, which is on screen.
        ASSERT_TRUE(waitFor(
            [&] {
                return VorelHostKeyDelegate::connectionsAwaitingFirstUseAnswer(sshd.host(), sshd.port()) == 3
                    && !questions.empty();
            },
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
    ASSERT_TRUE(recorder.waitForOutput("FLOOD-END", 120000)) << recorder.received;
    EXPECT_GE(recorder.received, flood);
}

namespace {

// A target that accepts one connection and reads nothing until released,
// then reads to the end and counts what arrived.
class HoldingSink {
public:
    HoldingSink()
    {
        listener_ = listenOnLoopback(port_, 1);
        thread_ = std::thread([this] {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) return;
            while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<char> buffer(256 * 1024);
            for (;;) {
                const auto got = ::read(connection, buffer.data(), buffer.size());
                if (got <= 0) break;
                received_ += static_cast<std::size_t>(got);
            }
            ::close(connection);
            finished_ = true;
        });
    }
    ~HoldingSink()
    {
        released_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }

    int port() const { return port_; }
    void release() { released_ = true; }
    bool finished() const { return finished_; }
    std::size_t received() const { return received_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> released_ = false;
    std::atomic<bool> finished_ = false;
    std::atomic<std::size_t> received_ = 0;
};

} // namespace

// A forward to a target that takes nothing holds its local sender after what
// the channel window and the socket buffers along the way hold: the relay
// reads its next chunk only once the other side has taken the last, so memory
// stays bounded. Once the target reads, every accepted byte arrives.
TEST_F(SSHServiceTest, PortForwardHoldsTheSenderWhileTheTargetTakesNothing)
{
    SshdFixture sshd;
    HoldingSink sink;
    SSHService service;
    Recorder recorder(service);
    service.connect(keyParamsFor(sshd));
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
    const int localPort = freeLoopbackPort();
    bool up = false;
    service.startTunnel(localPort, "127.0.0.1", sink.port(), [&](bool isUp) { up = isUp; });
    ASSERT_TRUE(waitFor([&] { return up; }, 10000));

    const int fd = connectLoopback(localPort, std::chrono::seconds(60));
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    constexpr std::size_t offered = 192u * 1024 * 1024;
    const std::vector<char> chunk(1024 * 1024, 'f');
    std::size_t accepted = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    while (accepted < offered && std::chrono::steady_clock::now() - lastProgress < std::chrono::seconds(3)) {
        const auto n = ::write(fd, chunk.data(), std::min(chunk.size(), offered - accepted));
        if (n > 0) {
            accepted += static_cast<std::size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        pollfd entry {fd, POLLOUT, 0};
        ::poll(&entry, 1, 100);
    }
    EXPECT_LT(accepted, offered / 2) << "the forward went on reading while the target took nothing";

    sink.release();
    ::shutdown(fd, SHUT_WR);
    EXPECT_TRUE(waitFor([&] { return sink.finished(); }, 120000)) << sink.received() << " of " << accepted;
    EXPECT_EQ(sink.received(), accepted);
    ::close(fd);
}

// A server whose key differs from the one on record: the user reads the
// warning and refusing fails the connection with it; only accepting connects,
// and then the new key replaces the old one.
namespace {

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST_F(SSHServiceTest, ChangedHostKeyConnectsOnlyWhenTheUserAccepts)
{
    SshdFixture sshd;
    const auto params = keyParamsFor(sshd);
    const auto stranger = SshKeyPair::generate(makeTempDir(), "ed25519");
    HostKeyStore::shared().remember(sshd.host(), sshd.port(), stranger.publicLine);
    const auto knownHosts = HostKeyStore::defaultFilePath();
    const std::string entry = sshd.host() + ":" + std::to_string(sshd.port()) + " ";
    const std::string fingerprint = hostKeyFingerprint(sshd.hostKeyLine("ed25519"));

    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "accepted" : "refused");
        std::vector<HostKeyQuestion> questions;
        VorelHostKeyDelegate::setAsker([&](const HostKeyQuestion& question, std::function<void(bool)> answer) {
            questions.push_back(question);
            answer(accept);
        });
        SSHService service;
        Recorder recorder(service);
        service.connect(params);
        ASSERT_TRUE(waitFor(
            [&] { return !recorder.states.empty() && !recorder.states.back().is(SSHConnectionState::Case::connecting); },
            30000));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].kind, HostKeyQuestion::Kind::changedKey);
        EXPECT_EQ(questions[0].fingerprint, fingerprint);
        if (accept) {
            ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
            EXPECT_EQ(occurrences(readTextFile(knownHosts), entry), 1u) << readTextFile(knownHosts);
            EXPECT_NE(readTextFile(knownHosts).find(entry + sshd.hostKeyLine("ed25519") + "\n"), std::string::npos)
                << readTextFile(knownHosts);
        } else {
            EXPECT_EQ(recorder.failure(),
                      "HOST KEY CHANGED for " + sshd.host() + ". The server's identity is different from last time ("
                          + fingerprint
                          + "). This could be a man-in-the-middle attack — connection refused. If you know the server "
                            "was legitimately rebuilt, remove it from known_hosts and reconnect.");
            EXPECT_FALSE(recorder.sawConnected());
            // Other tests in this process may have recorded their own servers: only this host and port count.
            EXPECT_EQ(linesStartingWith(readTextFile(knownHosts), entry),
                      std::vector<std::string>{entry + stranger.publicLine})
                << "the old key stays on record, alone";
        }
    }
}

// Closing a tab releases its service on the main thread at any moment: while
// it connects or while output streams in. Nothing its loop still holds
// reaches the released service or its delegate afterwards.
TEST_F(SSHServiceTest, ReleasedWhileConnectingOrStreaming)
{
    SshdFixture sshd;
    const auto params = keyParamsFor(sshd);
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "connecting");
        auto service = std::make_unique<SSHService>();
        Recorder recorder(*service);
        service->connect(params);
        if (streaming) {
            ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::connected)) << recorder.failure();
            service->send("head -c 67108864 /dev/zero | tr '\\0' y\n");
            ASSERT_TRUE(waitFor([&] { return recorder.received > 1024 * 1024; }, 60000)) << recorder.received;
        }
        const auto states = recorder.states.size();
        const auto received = recorder.received;
        service.reset();
        pumpFor(1000);
        EXPECT_EQ(recorder.states.size(), states);
        EXPECT_EQ(recorder.received, received);
    }
}

// A server that never finishes the set-up: the attempt fails after the set-up
// limit with the timer's sentence, and only with it: the session channel that
// then fails on the closed connection adds no second, misleading sentence.
// A server whose first packet is no key-exchange message is not waited for: the attempt ends with the parse
// sentence, not with the set-up timer's.
TEST_F(SSHServiceTest, AServerThatOpensWithAnUnknownMessageFailsWithTheParseSentence)
{
    AsyncSSHServerOptions options;
    options.misbehaviour = PeerMisbehaviour::unknownMessageAfterIdentification;
    AsyncSSHServerFixture server(options);
    SSHService service;
    Recorder recorder(service);
    SSHConnectParams params;
    params.host = server.host();
    params.port = server.port();
    params.username = "nobody";
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::failed, 60000)) << server.log();
    EXPECT_TRUE(recorder.failure().starts_with(
        "The server sent something Vorel couldn't parse, so the connection was dropped."))
        << recorder.failure();
}

TEST_F(SSHServiceTest, SetUpThatNeverFinishesFailsAfterThirtySeconds)
{
    AsyncSSHServerOptions options;
    options.misbehaviour = PeerMisbehaviour::silentAfterIdentification;
    AsyncSSHServerFixture server(options);
    SSHService service;
    Recorder recorder(service);
    SSHConnectParams params;
    params.host = server.host();
    params.port = server.port();
    params.username = "nobody";
    const auto started = std::chrono::steady_clock::now();
    service.connect(params);
    ASSERT_TRUE(recorder.waitForState(SSHConnectionState::Case::failed, 60000)) << server.log();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(29));
    EXPECT_EQ(recorder.failure(), "The server didn't finish setting up the session in time.");
    pumpFor(2000);
    EXPECT_EQ(std::count_if(recorder.states.begin(), recorder.states.end(),
                            [](const auto& state) { return state.is(SSHConnectionState::Case::failed); }),
              1);
    EXPECT_EQ(recorder.states.back().text.value_or("").toStdString(),
              "The server didn't finish setting up the session in time.");
}
