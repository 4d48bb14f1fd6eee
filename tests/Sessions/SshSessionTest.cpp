// SSH sessions end to end: a TerminalSession with the real SSH service against
// OpenSSH's sshd on loopback, its password questions through the central
// state's queue, and its file manager's own SFTP connection.
#include "SessionTestSupport.h"

#include <QTimer>

#include "Assistant/HistoryStore.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "FileManager/SFTPCommanderModel.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/ThemeStore.h"

#include "support/EchoServer.h"
#include "support/KeyringFixture.h"
#include "support/Loopback.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace vorel;
using namespace vorel::test;

namespace {

using Phase = SFTPCommanderModel::Phase;

// The colour of the first character of `text` on the session's terminal.
std::optional<TerminalColor> colourOf(const TerminalSession& session, const QString& text)
{
    const TerminalEngine& engine = TerminalViewRegistry::view(session.id())->engine();
    for (int line = 0; line < engine.lineCount(); ++line) {
        const QString row = engine.textBetween({0, line}, {engine.columns() - 1, line});
        const qsizetype column = row.indexOf(text);
        if (column < 0) continue;
        const auto cells = engine.lineAtAbsoluteRow(line);
        if (!cells || size_t(column) >= cells->cells.size()) return std::nullopt;
        return cells->cells[size_t(column)].fg;
    }
    return std::nullopt;
}

class SshSessionTest : public ::testing::Test {
protected:
    SshSessionTest() : state(&connections, &history, &themes) {}

    void SetUp() override
    {
        // The application's own wiring: sessions get the real service, whose
        // password questions join the central state's queue.
        SSHService::installAsFactory();
        VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    }

    void TearDown() override
    {
        VorelHostKeyDelegate::setAsker(nullptr);
        setSSHServiceFactory(nullptr);
    }

    // A connection that signs in with the default key file, which the server accepts.
    static SSHConnection keyConnection(SshdFixture& sshd)
    {
        const auto key = sshd.generateUserKey("ed25519");
        const auto folder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(key.privatePath, folder / "id_ed25519",
            std::filesystem::copy_options::overwrite_existing);
        SSHConnection connection = baseConnection(sshd);
        connection.authType = SSHAuthType::systemKey;
        return connection;
    }

    static SSHConnection baseConnection(const SshdFixture& sshd)
    {
        SSHConnection connection;
        connection.id = QUuid::createUuid();
        connection.host = QString::fromStdString(sshd.host());
        connection.port = sshd.port();
        connection.username = QString::fromStdString(sshd.userName());
        connection.createdAt = QDateTime::currentDateTimeUtc();
        return connection;
    }

    static bool waitForState(const TerminalSession& session, SSHConnectionState::Case wanted)
    {
        return pumpUntil([&] { return session.state().is(wanted); }, std::chrono::seconds(30));
    }

    static bool waitForText(const TerminalSession& session, const QString& text, int count = 1)
    {
        return pumpUntil([&] { return occurrences(session, text) >= count; }, std::chrono::seconds(20));
    }

    static void type(TerminalSession& session, const QByteArray& bytes)
    {
        TerminalViewRegistry::view(session.id())->send(bytes, SendOrigin::user);
    }

    static int sftpRequests(const SshdFixture& sshd)
    {
        const std::string log = sshd.log();
        int count = 0;
        for (size_t at = log.find("subsystem 'sftp'"); at != std::string::npos;
             at = log.find("subsystem 'sftp'", at + 1))
            ++count;
        return count;
    }

    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state;
};

} // namespace

TEST_F(SshSessionTest, OpensRunsCommandsFollowsResizeAndConnectsItsFiles)
{
    KeyringFixture keyring;
    SshdFixture sshd;
    const SSHConnection connection = keyConnection(sshd);
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state); // the application gives its sessions the central state
    std::vector<SSHConnectionState> stateWhenFilesStarted;
    QObject::connect(&session->sftp(), &SFTPCommanderModel::phaseChanged, [&] {
        if (session->sftp().phase().is(Phase::Case::connecting)) stateWhenFilesStarted.push_back(session->state());
    });

    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    EXPECT_TRUE(terminalText(*session).contains(
        QStringLiteral("Connecting: %1@127.0.0.1:%2 ...").arg(connection.username).arg(sshd.port())));
    EXPECT_TRUE(session->sftp().phase().is(Phase::Case::idle));
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    EXPECT_EQ(occurrences(*session, QStringLiteral("✓ Connected")), 1);
    EXPECT_EQ(colourOf(*session, QStringLiteral("✓ Connected")), TerminalColor::indexed(2));

    // The file manager connects on its own connection once the session is connected.
    ASSERT_TRUE(pumpUntil([&] { return session->sftp().phase().is(Phase::Case::ready); }, std::chrono::seconds(120)))
        << session->sftp().phase().message.toStdString();
    ASSERT_EQ(stateWhenFilesStarted.size(), 1u);
    EXPECT_TRUE(stateWhenFilesStarted[0].is(SSHConnectionState::Case::connected));
    EXPECT_TRUE(pumpUntil([&] { return sftpRequests(sshd) == 1; })) << sshd.log();

    type(*session, "echo out-$((6*7))\r");
    ASSERT_TRUE(waitForText(*session, QStringLiteral("out-42"))) << terminalText(*session).toStdString();
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries()[0].command, QStringLiteral("echo out-$((6*7))"));

    // A new terminal size reaches the remote pseudo-terminal.
    TerminalView& view = *TerminalViewRegistry::view(session->id());
    view.show();
    view.resize(int(view.terminalFont().cellWidth() * 57) + 1, int(view.terminalFont().cellHeight() * 13) + 1);
    ASSERT_TRUE(pumpUntil([&] { return view.columns() == 57 && view.rows() == 13; }));
    type(*session, "stty size\r");
    ASSERT_TRUE(waitForText(*session, QStringLiteral("13 57"))) << terminalText(*session).toStdString();

    // Behind a jump host (the same server here) the file manager does not
    // start by itself, as it would go straight to the target; it connects
    // when the user switches the session to its files.
    SSHConnection bastion = keyConnection(sshd);
    bastion.name = QStringLiteral("bastion");
    connections.upsert(bastion, ConnectionSecrets{});
    SSHConnection inner = baseConnection(sshd);
    inner.jumpConnectionId = bastion.id;
    state.openSSH(inner, std::nullopt);
    const auto viaJump = state.sessions().back();
    EXPECT_TRUE(terminalText(*viaJump).contains(
        QStringLiteral("Connecting: %1@127.0.0.1:%2 via bastion ...").arg(inner.username).arg(sshd.port())));
    ASSERT_TRUE(waitForState(*viaJump, SSHConnectionState::Case::connected)) << terminalText(*viaJump).toStdString();
    type(*viaJump, "echo inner-$((2+3))\r");
    ASSERT_TRUE(waitForText(*viaJump, QStringLiteral("inner-5")));
    pumpFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(viaJump->sftp().phase().is(Phase::Case::idle));
    EXPECT_EQ(sftpRequests(sshd), 1);
    state.setContentMode(ContentMode::files);
    ASSERT_TRUE(pumpUntil([&] { return viaJump->sftp().phase().is(Phase::Case::ready); }, std::chrono::seconds(120)))
        << viaJump->sftp().phase().message.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return sftpRequests(sshd) == 2; })) << sshd.log();

    session->disconnect();
    state.closeSession(viaJump, true);
}

TEST_F(SshSessionTest, OnConnectAnswerFillsAPasswordPromptOnlyWithinItsWindow)
{
    KeyringFixture keyring;
    SshdFixture sshd;
    SSHConnection connection = keyConnection(sshd);
    // The prompt follows an "é" split over two chunks of output.
    connection.preCommand = QStringLiteral(
        "  printf 'caf\\303'; sleep 0.3; read -s -p \"$(printf '\\251') Password: \" pw; echo; echo \"got-$pw\"\n");
    connection.onConnectAnswer = OnConnectAnswer::connectionPassword();
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("remote-pass");
    ConnectionStore::storeSecrets(connection.id, secrets);

    // Within the window: the prompt that follows the start-up command is answered.
    ManualClock clock;
    auto session = TerminalSession::initSSH(connection, &history, clock);
    session->setHost(&state); // the application gives its sessions the central state
    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    clock.advance(std::chrono::milliseconds(700));
    ASSERT_TRUE(waitForText(*session, QStringLiteral("got-remote-pass"))) << terminalText(*session).toStdString();

    // After it: the same prompt waits for the user.
    ManualClock lateClock;
    auto late = TerminalSession::initSSH(connection, &history, lateClock);
    late->setHost(&state); // the application gives its sessions the central state
    late->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(waitForState(*late, SSHConnectionState::Case::connected)) << terminalText(*late).toStdString();
    lateClock.advance(std::chrono::milliseconds(700));
    lateClock.advance(std::chrono::seconds(16));
    ASSERT_TRUE(waitForText(*late, QStringLiteral("caf\u00e9 Password:"))) << terminalText(*late).toStdString();
    pumpFor(std::chrono::milliseconds(300));
    type(*late, "typed\r");
    ASSERT_TRUE(waitForText(*late, QStringLiteral("got-typed"))) << terminalText(*late).toStdString();
    EXPECT_EQ(occurrences(*late, QStringLiteral("got-remote-pass")), 0);

    // Neither the start-up command nor an answer is a command of the user's.
    EXPECT_TRUE(history.entries().isEmpty());
    session->disconnect();
    late->disconnect();
}

TEST_F(SshSessionTest, ShellIntegrationCapturesOutputAndExitCodeAndKeepsPasswordsOut)
{
    SshdFixture sshd;
    // The login shell marks each prompt and reports the last exit code.
    writeTextFile(sshd.home() + "/.bash_profile",
        "PS1='$ '\n"
        "PROMPT_COMMAND='printf \"\\033]133;D;%s\\007\\033]133;A\\007\" \"$?\"'\n");
    const SSHConnection connection = keyConnection(sshd);
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state); // the application gives its sessions the central state
    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    ASSERT_TRUE(waitForText(*session, QStringLiteral("$"))) << terminalText(*session).toStdString();

    type(*session, "printf 'cap-%s\\n' one two; (exit 3)\r");
    ASSERT_TRUE(pumpUntil([&] { return !history.entries().isEmpty() && history.entries()[0].exitCode; }))
        << terminalText(*session).toStdString();
    EXPECT_EQ(history.entries()[0].command, QStringLiteral("printf 'cap-%s\\n' one two; (exit 3)"));
    EXPECT_EQ(history.entries()[0].output, QStringLiteral("cap-one\ncap-two"));
    EXPECT_EQ(history.entries()[0].exitCode, 3);

    // A password typed at a sudo-style prompt never reaches the history.
    const QString prompt = QStringLiteral("[sudo] password for x:");
    type(*session, "read -s -p \"[sudo] password for x: \" pw; echo \"len-${#pw}\"\r");
    ASSERT_TRUE(waitForText(*session, prompt, 2)) << terminalText(*session).toStdString();
    pumpFor(std::chrono::milliseconds(200));
    type(*session, "hunter2\r");
    ASSERT_TRUE(waitForText(*session, QStringLiteral("len-7"))) << terminalText(*session).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return history.entries().size() == 2 && history.entries()[0].exitCode; }));
    EXPECT_EQ(history.entries()[0].exitCode, 0);
    for (const HistoryEntry& entry : history.entries()) {
        EXPECT_FALSE(entry.command.contains(QStringLiteral("hunter2"))) << entry.command.toStdString();
        EXPECT_FALSE(entry.output.value_or(QString()).contains(QStringLiteral("hunter2")));
    }
    session->disconnect();
}

TEST_F(SshSessionTest, TunnelForwardsUntilClosingWritesConnectionClosedAndDisconnects)
{
    KeyringFixture keyring;
    SshdFixture sshd;
    EchoServer echo;
    SSHConnection connection = keyConnection(sshd);
    TunnelSpec tunnel;
    tunnel.localPort = freeLoopbackPort();
    tunnel.remoteHost = QStringLiteral("127.0.0.1");
    tunnel.remotePort = echo.port();
    TunnelSpec disabled = tunnel;
    // Held for the test: a peer of another test given this port would look
    // like a listener the disabled tunnel opened.
    const ReservedLoopbackPort disabledPort;
    disabled.localPort = disabledPort.port();
    disabled.enabled = false;
    connection.tunnels = QList<TunnelSpec>{tunnel, disabled};

    state.openSSH(connection, std::nullopt);
    ASSERT_EQ(state.sessions().size(), 1u);
    const auto session = state.sessions()[0]; // the test's own reference
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return session->activeTunnels() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return session->sftp().phase().is(Phase::Case::ready); }, std::chrono::seconds(120)));

    const int client = connectLoopback(int(tunnel.localPort));
    ASSERT_GE(client, 0);
    ASSERT_EQ(::write(client, "ping\n", 5), 5);
    char reply[5] = {};
    size_t got = 0;
    while (got < sizeof reply) {
        const ssize_t n = ::read(client, reply + got, sizeof reply - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(client);
    EXPECT_EQ(std::string(reply, got), "ping\n");
    EXPECT_EQ(connectLoopback(int(disabled.localPort)), -1);

    // A connected session asks first; forced, it closes and disconnects.
    state.closeSession(session, false);
    EXPECT_EQ(state.closeConfirmSession(), session);
    state.closeSession(session, true);
    EXPECT_TRUE(state.sessions().empty());
    EXPECT_EQ(occurrences(*session, QStringLiteral("Connection closed.")), 1);
    EXPECT_EQ(colourOf(*session, QStringLiteral("Connection closed.")), TerminalColor::indexed(3));
    EXPECT_TRUE(session->sftp().phase().is(Phase::Case::idle));
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::disconnected));
    ASSERT_TRUE(pumpUntil([&] { return session->activeTunnels() == 0; }));
    EXPECT_EQ(connectLoopback(int(tunnel.localPort)), -1);
    EXPECT_FALSE(session->sshService()->hasConnection());
}

TEST_F(SshSessionTest, PasswordQuestionsGoThroughTheQueueAndLeaveWithTheirSession)
{
    KeyringFixture keyring;
    SshdOptions options;
    options.password = "sesame";
    SshdFixture sshd(options);
    SSHConnection connection = baseConnection(sshd);
    connection.authType = SSHAuthType::password; // nothing stored

    // Closing a session whose question waits withdraws that question.
    state.openSSH(connection, std::nullopt);
    const auto first = state.sessions().back();
    ASSERT_TRUE(pumpUntil([&] { return state.interactivePasswordRequest().has_value(); }));
    EXPECT_EQ(state.interactivePasswordRequest()->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(state.interactivePasswordRequest()->username, connection.username);
    state.closeSession(first, false); // still connecting: no confirmation
    EXPECT_TRUE(state.sessions().empty());
    ASSERT_TRUE(pumpUntil([&] { return state.pendingPasswordQuestions() == 0; }));
    EXPECT_FALSE(state.interactivePasswordRequest());

    // Answered, the session signs in; its file manager uses the accepted
    // password and asks nothing more.
    state.openSSH(connection, std::nullopt);
    const auto second = state.sessions().back();
    ASSERT_TRUE(pumpUntil([&] { return state.interactivePasswordRequest().has_value(); }));
    state.answerInteractivePassword(QStringLiteral("sesame"));
    ASSERT_TRUE(waitForState(*second, SSHConnectionState::Case::connected)) << terminalText(*second).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return second->sftp().phase().is(Phase::Case::ready); }, std::chrono::seconds(120)))
        << second->sftp().phase().message.toStdString();
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);

    // A connection that asks each time is not cached: its file manager's
    // own connect asks nothing over the terminal and fails; opening Files
    // asks, and closing the session withdraws that question too.
    SSHConnection asking = connection;
    asking.id = QUuid::createUuid();
    asking.askPassword = true;
    state.open(asking);
    ASSERT_TRUE(state.passwordPromptConnection());
    state.submitPasswordPrompt(QStringLiteral("sesame"));
    const auto third = state.sessions().back();
    ASSERT_TRUE(waitForState(*third, SSHConnectionState::Case::connected)) << terminalText(*third).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return third->sftp().phase().is(Phase::Case::failed); }, std::chrono::seconds(120)));
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);
    third->sftp().connectIfNeeded(); // the user opens Files
    ASSERT_TRUE(pumpUntil([&] { return state.pendingPasswordQuestions() == 1; }, std::chrono::seconds(120)));
    EXPECT_TRUE(third->sftp().phase().is(Phase::Case::connecting));
    state.closeSession(third, true);
    ASSERT_TRUE(pumpUntil([&] { return state.pendingPasswordQuestions() == 0; }));
    EXPECT_TRUE(third->sftp().phase().is(Phase::Case::idle));
    EXPECT_TRUE(second->sftp().phase().is(Phase::Case::ready));
    state.closeSession(second, true);
}

TEST_F(SshSessionTest, AWrongSavedPasswordIsAskedForOnceAndTheFilesUseTheTypedOne)
{
    KeyringFixture keyring;
    SshdOptions options;
    options.password = "sesame";
    SshdFixture sshd(options);
    SSHConnection connection = baseConnection(sshd);
    connection.authType = SSHAuthType::password;
    ConnectionSecrets saved;
    saved.password = QStringLiteral("wrong");
    ASSERT_EQ(connections.upsert(connection, saved), SecretFields());

    int questions = 0;
    bool asking = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool now = state.interactivePasswordRequest().has_value();
        if (now && !asking) ++questions;
        asking = now;
    });
    watch.start(5);

    state.openSSH(connection, std::nullopt);
    const auto session = state.sessions().back();
    ASSERT_TRUE(pumpUntil([&] { return asking; }));
    state.answerInteractivePassword(QStringLiteral("sesame"));
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    // The files sign in with the password the terminal was accepted with.
    ASSERT_TRUE(pumpUntil([&] { return session->sftp().phase().is(Phase::Case::ready) || asking; },
                          std::chrono::seconds(120)))
        << session->sftp().phase().message.toStdString();
    EXPECT_TRUE(session->sftp().phase().is(Phase::Case::ready)) << session->sftp().phase().message.toStdString();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);
    state.closeSession(session, true);
}

// The terminal reports what it has drawn back to the service, so a flood
// larger than the service's hold-back bound still arrives whole; without
// that report the shell's output would stop at the bound.
TEST_F(SshSessionTest, AFloodLargerThanTheOutputBoundArrivesWhole)
{
    SshdFixture sshd;
    const SSHConnection connection = keyConnection(sshd);
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state); // the application gives its sessions the central state
    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    const qint64 flood = 2 * SSHService::maxUnconsumedOutput;
    type(*session, QByteArray("yes 0123456789abcdefghijklmnopqrstuvwxyz | head -c ") + QByteArray::number(flood) +
                       "; echo FLOOD''-END\r");
    EXPECT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("FLOOD-END")) >= 1; },
                          std::chrono::seconds(120)))
        << terminalText(*session).toStdString();
    session->disconnect();
}

TEST_F(SshSessionTest, AShellOpenedInALargerPaneHasThePaneSizeAtItsFirstPrompt)
{
    KeyringFixture keyring;
    SshdFixture sshd;
    const SSHConnection connection = keyConnection(sshd);
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state);
    // The pane has its size before the shell channel opens; the shell is asked for at 80×24.
    TerminalView& view = *TerminalViewRegistry::view(session->id());
    view.show();
    view.resize(int(view.terminalFont().cellWidth() * 109) + 1, int(view.terminalFont().cellHeight() * 39) + 1);
    ASSERT_TRUE(pumpUntil([&] { return view.columns() == 109 && view.rows() == 39; }));
    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(waitForState(*session, SSHConnectionState::Case::connected)) << terminalText(*session).toStdString();
    type(*session, "stty size\r");
    ASSERT_TRUE(waitForText(*session, QStringLiteral("39 109"))) << terminalText(*session).toStdString();
    session->disconnect();
}
