// A secret picked in the vault's quick picker, typed with broadcast on: it
// reaches `read -s` in a local shell, in a shell over SSH on sshd and the far
// end of a serial line, with no line end of its own, and no other session,
// the command history or the shell's history file ever sees it.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Core/ConnectionSecrets.h"
#include "Core/SystemAuthenticator.h"
#include "SSH/SSHConnectionState.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/Views/VaultQuickPickView.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/SocatPtyPair.h"
#include "support/SshdFixture.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

using namespace vorel;
using namespace vorel::test;

namespace {

const QString secret = QStringLiteral("typed-from-vault");
// The shell says MATCH-2 only when `read -s` got exactly the secret; the
// command line itself holds "MATCH-$((1+1))", never the answer.
// The command spells the secret in two pieces, so that finding the secret in
// a history shows it came from the typing, not from this line.
// The shell says READY (its echo of the command says READ%s) once it runs the
// command line: only then is the secret typed, so it meets `read` and not the
// line editor.
const QByteArray waitForSecret
    = "printf 'READ%s\\n' Y; read -s S; [ \"$S\" = \"typed-from-$(echo vault)\" ] && echo MATCH-$((1+1))\r";

class VaultPickerTypingTest : public ::testing::Test {
protected:
    VaultPickerTypingTest() : state(&connections, &history, &themes) {}

    void SetUp() override
    {
        SSHService::installAsFactory();
        VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
        qputenv("SHELL", "/bin/bash");
        QFile profile(QDir::home().filePath(QStringLiteral(".bash_profile")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // Every command line goes to the history file at once.
        profile.write("PS1='ready$ '\nHISTFILE=$HOME/.bash_history\nPROMPT_COMMAND='history -a'\n");
        profile.close();
        vault.setAuthenticator(&prompt);
        item.id = QUuid::createUuid();
        item.name = QStringLiteral("deploy");
        ASSERT_TRUE(upsertAndWait(vault, item, secret).done);
        state.setBroadcastInput(true);
        state.openLocalTerminal();
        state.openLocalTerminal();
        for (const auto& s : state.sessions())
            ASSERT_TRUE(pumpUntil([&] { return terminalText(*s).contains(QStringLiteral("ready$")); }));
    }

    void TearDown() override
    {
        VorelHostKeyDelegate::setAsker(nullptr);
        setSSHServiceFactory(nullptr);
    }

    // Return in a picker opened for the session, and the user's password.
    void pickAndType(const std::shared_ptr<TerminalSession>& session)
    {
        {
            VaultQuickPickView picker(vault, session, false);
            ASSERT_EQ(picker.results().size(), 1);
            picker.typeSelection(0);
        }
        user.types(QString::fromStdString(service.password()), QStringLiteral("type “deploy” into the terminal"));
        // The secret is read from the keyring on its worker, which marks the
        // entry used before it hands the secret back: once the mark is in,
        // the typing is the next thing the main thread does.
        ASSERT_TRUE(pumpUntil([&] { return vault.item(item.id)->lastUsedAt.has_value(); }));
    }

    static void type(TerminalSession& session, const QByteArray& bytes)
    {
        TerminalViewRegistry::view(session.id())->send(bytes, SendOrigin::user);
    }

    // Nothing of the secret reached anything but its target.
    void expectSecretNowhereElse(const TerminalSession& target)
    {
        pumpFor(std::chrono::milliseconds(300));
        for (const auto& s : state.sessions())
            if (s.get() != &target) EXPECT_FALSE(terminalText(*s).contains(secret)) << terminalText(*s).toStdString();
        for (const auto& entry : history.entries()) EXPECT_FALSE(entry.command.contains(secret));
        QFile file(QDir::home().filePath(QStringLiteral(".bash_history")));
        if (file.open(QIODevice::ReadOnly)) EXPECT_FALSE(file.readAll().contains(secret.toUtf8()));
    }

    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam{QString::fromStdString(service.folder())};
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore vault;
    VaultItem item;
    VaultPromptUser user;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state;
};

} // namespace

TEST_F(VaultPickerTypingTest, ALocalShellReadsItAndTheOtherTabNeverSeesIt)
{
    const auto target = state.sessions()[0];
    const auto other = state.sessions()[1];
    state.setBroadcastInput(false);
    type(*target, waitForSecret);
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*target, QStringLiteral("READY")) >= 1; }));
    state.setBroadcastInput(true);
    pickAndType(target);
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(occurrences(*target, QStringLiteral("MATCH-2")), 0); // no line end of its own
    type(*target, "\r");                                            // the user's Return, broadcast too
    EXPECT_TRUE(pumpUntil([&] { return occurrences(*target, QStringLiteral("MATCH-2")) >= 1; }))
        << terminalText(*target).toStdString();
    expectSecretNowhereElse(*target);
    EXPECT_EQ(other->currentLine(), QString());
}

TEST_F(VaultPickerTypingTest, AShellOverSSHReadsIt)
{
    SshdFixture sshd;
    const auto key = sshd.generateUserKey("ed25519");
    const auto folder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(key.privatePath, folder / "id_ed25519", std::filesystem::copy_options::overwrite_existing);
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QString::fromStdString(sshd.host());
    connection.port = sshd.port();
    connection.username = QString::fromStdString(sshd.userName());
    connection.authType = SSHAuthType::systemKey;
    auto session = TerminalSession::initSSH(connection, &history);
    session->setHost(&state);
    session->startSSH(ConnectionSecrets{}, 80, 24, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::connected); },
                          std::chrono::seconds(30)));
    state.setBroadcastInput(false);
    // bash, whatever the account's shell: `read -s` is not POSIX. Its
    // history stays off the account's real home.
    type(*session, "exec /bin/bash --norc --noprofile\r");
    type(*session, "unset HISTFILE; PS1='remote$ '\r");
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("remote$")) >= 2; }))
        << terminalText(*session).toStdString();
    type(*session, waitForSecret);
    ASSERT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("READY")) >= 1; }))
        << terminalText(*session).toStdString();
    state.setBroadcastInput(true);
    pickAndType(session);
    pumpFor(std::chrono::milliseconds(300));
    type(*session, "\r");
    EXPECT_TRUE(pumpUntil([&] { return occurrences(*session, QStringLiteral("MATCH-2")) >= 1; }))
        << terminalText(*session).toStdString();
    expectSecretNowhereElse(*session);
    session->disconnect();
}

TEST_F(VaultPickerTypingTest, TheFarEndOfASerialLineGetsExactlyTheSecret)
{
    SocatPtyPair pair;
    const int far = ::open(pair.secondPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(far, 0);
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.proto = ConnectionProtocol::serial;
    SerialSettings settings;
    settings.device = QString::fromStdString(pair.firstPath());
    settings.baudRate = 9600;
    connection.serial = settings;
    auto session = TerminalSession::initSerial(connection, &history);
    session->setHost(&state);
    session->startSerial();
    ASSERT_TRUE(session->state().is(SSHConnectionState::Case::connected));
    pickAndType(session);
    std::string received;
    pumpUntil([&] {
        char buffer[256];
        const ssize_t n = ::read(far, buffer, sizeof buffer);
        if (n > 0) received.append(buffer, size_t(n));
        return received.size() >= size_t(secret.size());
    });
    pumpFor(std::chrono::milliseconds(300));
    char buffer[256];
    const ssize_t more = ::read(far, buffer, sizeof buffer);
    if (more > 0) received.append(buffer, size_t(more));
    EXPECT_EQ(received, secret.toStdString()); // no carriage return, no line feed
    ::close(far);
    expectSecretNowhereElse(*session);
    session->disconnect();
}
