// "Type Password from Vault": the secret goes to the session the menu was
// built for, once the user has authenticated, and to nothing else: not when
// that tab closed meanwhile, not into a new connection of that session, and
// never into the history.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "Core/SystemAuthenticator.h"
#include "SSH/SSHConnectionState.h"
#include "Sessions/TerminalSession.h"
#include "Sessions/VaultPasswordTyping.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/VaultPromptUser.h"
#include "support/VaultWaits.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

class VaultPasswordTypingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("SHELL", "/bin/bash");
        QFile profile(QDir::home().filePath(QStringLiteral(".bash_profile")));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        profile.write("PS1='ready$ '\n");
        vault.setAuthenticator(&prompt);
        item.id = QUuid::createUuid();
        item.name = QStringLiteral("sudo");
        ASSERT_TRUE(upsertAndWait(vault, item, QStringLiteral("typed-from-vault")).done);
    }

    std::shared_ptr<TerminalSession> startShell()
    {
        auto session = TerminalSession::initLocal(QStringLiteral("Local"), &history);
        session->startLocalShell();
        EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("ready$")); }));
        return session;
    }

    // Starts typing, and returns what `done` got once the user answered.
    struct Outcome {
        std::optional<VaultRevealResult> result;
        bool typed = false;
    };
    std::shared_ptr<Outcome> startTyping(const std::shared_ptr<TerminalSession>& session)
    {
        auto outcome = std::make_shared<Outcome>();
        VaultPasswordTyping::type(vault, item, session, nullptr, [outcome](const VaultRevealResult& r, bool typed) {
            outcome->result = r;
            outcome->typed = typed;
        });
        return outcome;
    }

    QString password() const { return QString::fromStdString(service.password()); }

    KeyringFixture keyring;
    PamTestService service;
    SystemAuthenticator pam{QString::fromStdString(service.folder())};
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore vault;
    HistoryStore history;
    VaultItem item;
    VaultPromptUser user;
};

} // namespace

TEST_F(VaultPasswordTypingTest, TheSecretAndOneLineFeedReachTheShellAndNothingIsRecorded)
{
    auto session = startShell();
    auto outcome = startTyping(session);
    user.types(password(), QStringLiteral("type “sudo” into the terminal"));
    ASSERT_TRUE(pumpUntil([&] { return outcome->result.has_value(); }));
    EXPECT_TRUE(outcome->typed);
    // bash takes the line as a command it does not know: it arrived, with its line feed.
    EXPECT_TRUE(pumpUntil([&] { return terminalText(*session).contains(QStringLiteral("typed-from-vault: command not found")); }))
        << terminalText(*session).toStdString();
    EXPECT_TRUE(history.entries().isEmpty());
    session->disconnect();
}

TEST_F(VaultPasswordTypingTest, ATabClosedWhileTheUserAuthenticatesGetsNothing)
{
    auto session = startShell();
    auto outcome = startTyping(session);
    ASSERT_TRUE(user.sees());
    // The tab closes: the last owner lets the session go.
    session->disconnect();
    std::weak_ptr<TerminalSession> gone = session;
    session.reset();
    ASSERT_TRUE(gone.expired());
    user.types(password());
    ASSERT_TRUE(pumpUntil([&] { return outcome->result.has_value(); }));
    EXPECT_TRUE(outcome->result->hasSecret());
    EXPECT_FALSE(outcome->typed);
}

TEST_F(VaultPasswordTypingTest, ASessionThatConnectedAgainMeanwhileGetsNothing)
{
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("server");
    connection.host = QStringLiteral("127.0.0.1");
    connection.username = QStringLiteral("me");
    auto session = TerminalSession::initSSH(connection, &history, Clock::system());
    session->handleSSHStateChange(SSHConnectionState::connecting());
    session->handleSSHStateChange(SSHConnectionState::connected());
    auto outcome = startTyping(session);
    ASSERT_TRUE(user.sees());
    // The connection drops and a new one begins while the dialog is up.
    session->handleSSHStateChange(SSHConnectionState::disconnected());
    session->handleSSHStateChange(SSHConnectionState::connecting());
    session->handleSSHStateChange(SSHConnectionState::connected());
    user.types(password());
    ASSERT_TRUE(pumpUntil([&] { return outcome->result.has_value(); }));
    EXPECT_TRUE(outcome->result->hasSecret());
    EXPECT_FALSE(outcome->typed);
}
