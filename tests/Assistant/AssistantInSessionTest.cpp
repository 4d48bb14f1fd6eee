// The assistant wired into real sessions: a session over OpenSSH's sshd whose
// bash marks its prompts, a local shell beside it, and a chat service of ours
// on loopback that answers with a plan.
#include "AssistantTestSupport.h"

#include "Assistant/AIChatModel.h"
#include "Assistant/AssistantSecrets.h"
#include "Assistant/HistoryStore.h"
#include "Assistant/VorelGateway.h"
#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "State/AppState.h"
#include "State/AssistantConversations.h"
#include "Terminal/ThemeStore.h"
#include "support/KeyringFixture.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"

#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>

namespace vorel::test {
namespace {

HttpRoute planReply(const QString& plan)
{
    HttpRoute route;
    route.method = "POST";
    route.path = "/v1/chat/completions";
    route.chunks = streamedReply({plan});
    return route;
}

SSHConnection keyConnection(SshdFixture& sshd)
{
    const auto key = sshd.generateUserKey("ed25519");
    const auto folder = std::filesystem::path(qEnvironmentVariable("HOME").toStdString()) / ".ssh";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(key.privatePath, folder / "id_ed25519", std::filesystem::copy_options::overwrite_existing);
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("box");
    connection.host = QString::fromStdString(sshd.host());
    connection.port = sshd.port();
    connection.username = QString::fromStdString(sshd.userName());
    connection.authType = SSHAuthType::systemKey;
    connection.createdAt = QDateTime::currentDateTimeUtc();
    return connection;
}

TEST(AssistantInSession, APlanRunsInItsOwnSessionOneCommandAfterAnotherWhileAnotherTabIsSelected)
{
    KeyringFixture keyring;
    ASSERT_TRUE(keychainSave(QStringLiteral("t"), AssistantSecrets::serviceCredentialAccount,
        KeychainAccessibility::afterFirstUnlock));
    LocalHttpServer chat({planReply(QStringLiteral("1. sleep 0.3; echo made-one; echo one > one.txt\n"
                                                   "2. test -e none.txt\n"
                                                   "3. echo three > three.txt\n"))},
        trustedHttps());
    SshdFixture sshd;
    // The login shell marks each prompt and reports each exit code.
    writeTextFile(sshd.home() + "/.bash_profile",
        "PS1='$ '\n"
        "PROMPT_COMMAND='printf \"\\033]133;D;%s\\007\\033]133;A\\007\" \"$?\"'\n");

    SSHService::installAsFactory();
    VorelHostKeyDelegate::setAsker([](const HostKeyQuestion&, std::function<void(bool)> answer) { answer(true); });
    qputenv("SHELL", "/bin/sh");
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    AppState state(&connections, &history, &themes);
    VorelGateway gateway(QUrl(QString::fromStdString(chat.url("/v1"))), nullptr);
    AssistantConversations conversations(state, gateway);

    const SSHConnection box = keyConnection(sshd);
    state.openSSH(box, std::nullopt);
    ASSERT_EQ(state.sessions().size(), 1u);
    auto remote = state.sessions().front();
    ASSERT_TRUE(pumpUntil([&] { return remote->shellState().integrated() && remote->shellState().atPrompt; },
        std::chrono::seconds(30)))
        << terminalText(*remote).toStdString();
    AIChatModel& model = conversations.forSession(remote);
    EXPECT_TRUE(model.canRun());
    EXPECT_EQ(&conversations.forSession(remote), &model);

    // Another tab is selected while the reply streams and the plan runs.
    state.openLocalTerminal();
    const auto local = state.sessions().back();
    ASSERT_EQ(state.selectedSessionId(), local->id());
    EXPECT_EQ(&conversations.current(), &conversations.forSession(local));
    EXPECT_FALSE(conversations.windowModel().canRun()); // the window's own conversation runs nothing

    model.setAutoRun(true);
    model.setInput(QStringLiteral("make the files"));
    model.send();
    ASSERT_TRUE(pumpUntil([&] { return !model.sending(); }));
    ASSERT_EQ(model.turns().size(), 1);
    ASSERT_EQ(model.turns()[0].commands.size(), 3) << model.turns()[0].rawReply.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return !model.running() && history.entries().size() >= 2; },
        std::chrono::seconds(20))) << terminalText(*remote).toStdString();

    // The first ended before the second was typed, the failing second stopped the plan.
    const QString home = QString::fromStdString(sshd.home());
    EXPECT_TRUE(QFile::exists(home + "/one.txt"));
    EXPECT_FALSE(QFile::exists(home + "/three.txt"));
    ASSERT_EQ(history.entries().size(), 2);
    EXPECT_EQ(history.entries()[1].command, QStringLiteral("sleep 0.3; echo made-one; echo one > one.txt"));
    EXPECT_EQ(history.entries()[0].command, QStringLiteral("test -e none.txt"));
    // Run for the assistant on a connection: recorded, not captured.
    for (const HistoryEntry& entry : history.entries()) {
        EXPECT_EQ(entry.connectionId, box.id);
        EXPECT_EQ(entry.output, std::nullopt);
        EXPECT_EQ(entry.exitCode, std::nullopt);
    }
    EXPECT_EQ(occurrences(*local, QStringLiteral("one.txt")), 0);

    // A request asked from the terminal lands in that session's conversation.
    state.askAI(QStringLiteral("what is  this?"), *remote);
    EXPECT_EQ(model.input(), QStringLiteral("what is  this?"));
    EXPECT_TRUE(state.showAI());
    EXPECT_EQ(state.selectedSessionId(), remote->id());

    // Once its session is gone the conversation goes too and nothing more runs.
    const QUuid remoteId = remote->id();
    QPointer<AIChatModel> gone(&model);
    state.closeSession(remote, true);
    remote.reset();
    EXPECT_TRUE(!gone || !gone->canRun());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(conversations.existing(remoteId), nullptr);
    EXPECT_TRUE(gone.isNull());
    state.closeSession(local, true);
    VorelHostKeyDelegate::setAsker(nullptr);
    setSSHServiceFactory(nullptr);
}

} // namespace
} // namespace vorel::test
