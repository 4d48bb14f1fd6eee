// The command that installs a vault entry's public key: which lines it takes,
// and, typed into real SSH sessions under different login shells, that the
// key line arrives whole and key sign-in then works.
#include "Assistant/HistoryStore.h"
#include "SSH/SSHService.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "Sessions/TerminalSession.h"
#include "Vault/Views/PublicKeyCommand.h"
#include "support/RunCommand.h"
#include "support/SpinUntil.h"
#include "support/SshKeyPair.h"
#include "support/SshdFixture.h"
#include "support/TextFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

const QString blob = QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");

} // namespace

TEST(AuthorizedKeysCommand, TakesOnlyOnePublicKeyWithAPrintableComment)
{
    const QString key = QStringLiteral("ssh-ed25519 ") + blob;
    const std::pair<QString, bool> cases[] = {
        {key, true},
        {key + QStringLiteral(" bob's laptop"), true},
        {key + QStringLiteral(" clé d’Émile 🔑"), true},
        {QStringLiteral("  ") + key + QStringLiteral(" c\n"), true}, // ends trimmed
        {key + QStringLiteral(" a\nssh-ed25519 ") + blob, false},    // a second line
        {key + QStringLiteral(" bell\a"), false},
        {key + QStringLiteral(" esc\x1b[2J"), false},
        {key + QStringLiteral("\tc"), false},
        {key + QStringLiteral(" c") + QChar(0x85) + QStringLiteral("d"), false}, // a C1 control
        {QStringLiteral("command=\"id\" ") + key, false},
        {QStringLiteral("ssh-rsa ") + blob, false}, // the blob names another type
        {QStringLiteral("ssh-ed25519 not*base64"), false},
        {QStringLiteral("ssh-ed25519"), false},
        {QString(), false},
    };
    for (const auto& [line, taken] : cases)
        EXPECT_EQ(PublicKeyCommand::appendToAuthorizedKeys(line).has_value(), taken) << line.toStdString();
}

TEST(AuthorizedKeysCommand, KeepsShellSyntaxOutOfTheTypedText)
{
    const QString line = QStringLiteral("ssh-ed25519 ") + blob + QStringLiteral(" it's \"$HOME\" `id` !1 %s \\ ;|&");
    const QString command = *PublicKeyCommand::appendToAuthorizedKeys(line);
    EXPECT_TRUE(command.startsWith(QStringLiteral("sh -c '")));
    EXPECT_TRUE(command.endsWith(QLatin1Char('\''))); // no line end: the user presses Return
    // One quoted script: nothing of the line can end the quotes or be expanded
    // by the login shell (history's "!" included).
    const QString script = command.mid(7, command.size() - 8);
    for (const QChar c : {QChar('\''), QChar('!'), QChar('`'), QChar('%')}) EXPECT_FALSE(script.contains(c)) << c.toLatin1();
    EXPECT_TRUE(script.contains(QStringLiteral("it\\047s \\042\\044HOME\\042 \\140id\\140 \\0411 \\045s \\134 \\073\\174\\046")));
}

class AuthorizedKeysInSession : public ::testing::Test {
protected:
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

    HistoryStore history;
};

// Typed into a real session and run with Return under bash, tcsh and fish:
// the file lacked its last line feed, the comment holds what each of those
// shells reads specially, and the new key then signs in.
TEST_F(AuthorizedKeysInSession, TheTypedCommandMakesKeySignInWorkUnderEveryLoginShell)
{
    QTemporaryDir keys;
    for (const std::string shell : {"/bin/bash", "/usr/bin/tcsh", "/usr/bin/fish"}) {
        if (!std::filesystem::exists(shell)) {
            ADD_FAILURE() << shell << " is not installed (scripts/test-packages.txt)";
            continue;
        }
        SCOPED_TRACE(shell);
        SshdOptions options;
        options.config = {"AuthorizedKeysFile .ssh/authorized_keys"};
        options.loginShell = shell;
        SshdFixture sshd(options);

        // The session signs in with a key already in the file, whose last line has no line feed.
        const std::string tag = std::filesystem::path(shell).filename().string();
        const SshKeyPair login = SshKeyPair::generate(keys.path().toStdString(), "ed25519", "login_" + tag);
        const std::string remoteFile = sshd.home() + "/.ssh/authorized_keys";
        std::filesystem::create_directories(sshd.home() + "/.ssh");
        writeTextFile(remoteFile, login.publicLine);
        const auto ownKeys = std::filesystem::path(QDir::homePath().toStdString()) / ".ssh";
        std::filesystem::create_directories(ownKeys);
        std::filesystem::copy_file(login.privatePath, ownKeys / "id_ed25519",
                                   std::filesystem::copy_options::overwrite_existing);

        SSHConnection connection;
        connection.id = QUuid::createUuid();
        connection.host = QString::fromStdString(sshd.host());
        connection.port = sshd.port();
        connection.username = QString::fromStdString(sshd.userName());
        connection.authType = SSHAuthType::systemKey;
        auto session = TerminalSession::initSSH(connection, &history);
        session->startSSH(ConnectionSecrets{}, 200, 24, std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return session->state().is(SSHConnectionState::Case::connected); }))
            << sshd.log();

        const SshKeyPair added = SshKeyPair::generate(keys.path().toStdString(), "ed25519", "added_" + tag);
        const QString line = QString::fromStdString(added.publicLine) + QStringLiteral(" bob's \"laptop\" ~é !1 $x");
        session->typeForUser(PublicKeyCommand::appendToAuthorizedKeys(line)->toUtf8());
        session->typeForUser("\r");
        const std::string wanted = login.publicLine + "\n" + line.toStdString() + "\n";
        EXPECT_TRUE(spinUntil([&] { return readTextFile(remoteFile) == wanted; }, 20000)) << readTextFile(remoteFile);

        const CommandResult signIn = runCommand(
            {"ssh", "-i", added.privatePath, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o",
             "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-p", std::to_string(sshd.port()),
             sshd.userName() + "@" + sshd.host(), "echo signed-in"});
        EXPECT_NE(signIn.output.find("signed-in"), std::string::npos) << signIn.errors << sshd.log();
        session->disconnect();
    }
}
