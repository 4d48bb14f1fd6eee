// A session's saved secrets are read on the keyring worker: with the keyring
// daemon hung the window keeps running while a session and its files open,
// and each ends with the keyring's sentence; with it answering, the secrets
// (and the vault items they link to) sign in against a real sshd.
#include "SessionTestSupport.h"

#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Core/KeyringWorker.h"
#include "FileManager/SFTPCommanderModel.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

#include "support/FrozenProcess.h"
#include "support/KeyringFixture.h"
#include "support/SshdFixture.h"
#include "support/VaultWaits.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;
using namespace std::chrono_literals;

namespace {

using Phase = SFTPCommanderModel::Phase;

class SessionKeyringTest : public ::testing::Test {
protected:
    SessionKeyringTest() : worker(1000ms), state(&connections, &history, &themes)
    {
        state.setKeyring(&worker);
        state.setVault(&vault);
    }

    void SetUp() override
    {
        SSHService::installAsFactory();
        VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    }

    void TearDown() override
    {
        VorelHostKeyDelegate::setAsker(nullptr);
        setSSHServiceFactory(nullptr);
    }

    SSHConnection passwordConnection(const SshdFixture& sshd, const QString& saved)
    {
        SSHConnection connection;
        connection.id = QUuid::createUuid();
        connection.host = QString::fromStdString(sshd.host());
        connection.port = sshd.port();
        connection.username = QString::fromStdString(sshd.userName());
        connection.authType = SSHAuthType::password;
        connection.createdAt = QDateTime::currentDateTimeUtc();
        ConnectionSecrets secrets;
        secrets.password = saved;
        EXPECT_EQ(connections.upsert(connection, secrets), SecretFields());
        return connection;
    }

    // Counts main-thread timer ticks while `pending` holds.
    struct Ticker {
        explicit Ticker(std::function<bool()> pending)
        {
            QObject::connect(&timer, &QTimer::timeout, [this, pending = std::move(pending)] {
                if (pending()) ++ticks;
            });
            timer.start(5);
        }
        QTimer timer;
        int ticks = 0;
    };

    KeyringWorker worker;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state;
};

} // namespace

TEST_F(SessionKeyringTest, AHungKeyringLeavesTheWindowRunningAndEndsTheOpenAndTheFilesWithItsSentence)
{
    KeyringFixture keyring;
    SshdOptions options;
    options.password = "sesame";
    SshdFixture sshd(options);
    const SSHConnection connection = passwordConnection(sshd, QStringLiteral("sesame"));

    FrozenProcess frozen(keyring.keyringPid());
    state.openSSH(connection, std::nullopt);
    const auto session = state.sessions().back();
    // The user sees the start at once and waits on it.
    EXPECT_TRUE(session->awaitingSecrets());
    EXPECT_TRUE(session->state().is(SSHConnectionState::Case::connecting));
    EXPECT_EQ(occurrences(*session, QStringLiteral("Connecting: ")), 1);
    Ticker whileOpening([&] { return session->awaitingSecrets(); });
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::failed); }));
    EXPECT_GT(whileOpening.ticks, 0);
    EXPECT_EQ(session->lastErrorMessage(), KeyringWorker::noAnswerSentence());
    EXPECT_EQ(occurrences(*session, QStringLiteral("✗ Error: ") + KeyringWorker::noAnswerSentence()), 1);
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);

    // The user opens the files: the same wait, the same end, no question.
    SFTPCommanderModel& files = session->sftp();
    files.connectIfNeeded(true);
    EXPECT_TRUE(files.phase().is(Phase::Case::connecting));
    Ticker whileFiles([&] { return files.phase().is(Phase::Case::connecting); });
    ASSERT_TRUE(pumpUntil([&] { return !files.phase().is(Phase::Case::connecting); }));
    EXPECT_GT(whileFiles.ticks, 0);
    EXPECT_TRUE(files.phase().is(Phase::Case::failed));
    EXPECT_EQ(files.phase().message, KeyringWorker::noAnswerSentence());
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);

    // Closed while its secrets are still read, a session starts nothing
    // when they come; answering again, the keyring signs the next one in.
    state.openSSH(connection, std::nullopt);
    const auto closed = state.sessions().back();
    state.closeSession(closed, false);
    EXPECT_FALSE(closed->awaitingSecrets());
    ASSERT_TRUE(pumpUntil([&] { return closed->state().is(SSHConnectionState::Case::disconnected); }));
    frozen.thaw();
    pumpFor(1500ms);
    EXPECT_TRUE(closed->state().is(SSHConnectionState::Case::disconnected));
    EXPECT_FALSE(closed->sshService()->hasConnection());

    state.openSSH(connection, std::nullopt);
    const auto working = state.sessions().back();
    ASSERT_TRUE(pumpUntil([&] { return working->state().is(SSHConnectionState::Case::connected); }, 30s))
        << terminalText(*working).toStdString();
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);
    state.closeSession(working, true);
}

TEST_F(SessionKeyringTest, LinkedVaultItemsSignInInsteadOfTheConnectionsOwnPassword)
{
    KeyringFixture keyring;
    SshdOptions options;
    options.password = "from-the-vault";
    SshdFixture sshd(options);
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("server login");
    ASSERT_TRUE(upsertAndWait(vault, item, QStringLiteral("from-the-vault")).done);
    SSHConnection connection = passwordConnection(sshd, QStringLiteral("wrong"));
    connection.vaultPasswordId = item.id;

    // Both the terminal and its files sign in with the linked secret, asking nothing.
    state.openSSH(connection, std::nullopt);
    const auto session = state.sessions().back();
    ASSERT_TRUE(pumpUntil([&] { return session->state().is(SSHConnectionState::Case::connected); }, 30s))
        << terminalText(*session).toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !session->sftp().phase().is(Phase::Case::connecting)
                                       && !session->sftp().phase().is(Phase::Case::idle); }, 120s));
    EXPECT_TRUE(session->sftp().phase().is(Phase::Case::ready)) << session->sftp().phase().message.toStdString();
    EXPECT_EQ(state.pendingPasswordQuestions(), 0);
    // The entry counts as used.
    ASSERT_TRUE(pumpUntil([&] { return vault.items().first().lastUsedAt.has_value(); }));
    state.closeSession(session, true);
}
