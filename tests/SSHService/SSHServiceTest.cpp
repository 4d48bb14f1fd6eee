// The terminal's SSH service against real servers on loopback: sign-in, the
// shell on a pseudo-terminal, failures as the user reads them, a jump host
// and local port forwards.
#include "SSH/PasswordCache.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "support/DropbearFixture.h"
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
        output += bytes.toStdString();
        service_.outputConsumed(bytes.size());
    }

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
    const auto key = sshd.generateUserKey("ed25519");
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(sshd);
    params.privateKeyPEM = readFile(key.privatePath);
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
    run(service, recorder, "echo $((6*7))", "DONE-1");
    EXPECT_NE(recorder.output.find("42"), std::string::npos);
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
        [&](const std::string&, const std::string&, SSHService::PasswordAnswer answer) {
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
    const auto key = sshd.generateUserKey("ed25519");
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(false); });
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(sshd);
    params.privateKeyPEM = readFile(key.privatePath);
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
    SSHService::setInteractivePasswordHandler(
        [&](const std::string&, const std::string&, SSHService::PasswordAnswer answer) { pending = std::move(answer); });
    SSHService service;
    Recorder recorder(service);
    auto params = paramsFor(sshd);
    params.cachePassword = true;
    service.connect(params);
    ASSERT_TRUE(waitFor([&] { return bool(pending); }, 20000)) << sshd.log();
    service.disconnect();
    pending("late");
    pumpFor(1500);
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
    EXPECT_NE(jumpHost.log().find("direct_tcpip"), std::string::npos) << jumpHost.log();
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
