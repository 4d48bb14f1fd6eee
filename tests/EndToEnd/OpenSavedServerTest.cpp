// A saved server opened from the sidebar of the running application reaches
// a shell on a real sshd, and what the user types there comes back on the
// terminal's screen.
#include "LaunchedApp.h"

#include "SSH/HostKeyStore.h"
#include "support/KeyringFixture.h"
#include "support/SshdFixture.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

struct SignIn {
    const char* what;
    SSHAuthType auth;
};

void PrintTo(const SignIn& signIn, std::ostream* out) { *out << signIn.what; }

class OpenSavedServer : public ::testing::TestWithParam<SignIn> {};

TEST_P(OpenSavedServer, DoubleClickReachesAShellThatRunsWhatIsTyped)
{
    const SignIn& signIn = GetParam();
    KeyringFixture keyring;
    SshdOptions options;
    if (signIn.auth == SSHAuthType::password) {
        options.password = "e2e secret";
        options.config = {"AuthenticationMethods password"};
    }
    SshdFixture sshd(options);
    TrustingUser user;

    SSHConnection server = savedServer(QStringLiteral("loopback"), sshd.port(), sshd.userName(), signIn.auth);
    // As the editor saves them: the key's text, or the password, in the keyring.
    ConnectionSecrets secrets;
    if (signIn.auth == SSHAuthType::privateKey) {
        const SshKeyPair key = sshd.generateUserKey("ed25519");
        server.privateKeyPath = QString::fromStdString(key.privatePath);
        QFile file(*server.privateKeyPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        secrets.privateKey = QString::fromUtf8(file.readAll());
    } else {
        secrets.password = QStringLiteral("e2e secret");
    }
    ASSERT_EQ(ConnectionStore::storeSecrets(server.id, secrets), SecretFields()) << keyring.log();
    LaunchedApp app({server});
    ASSERT_NO_FATAL_FAILURE(app.doubleClickRow(server.id));

    const auto session = app.sessionOf(server.id);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] {
        return session->state().is(SSHConnectionState::Case::connected)
            || session->state().is(SSHConnectionState::Case::failed);
    })) << sshd.log();
    ASSERT_TRUE(session->state().is(SSHConnectionState::Case::connected))
        << session->lastErrorMessage().value_or(QString()).toStdString() << "\n" << sshd.log();
    // The key was new: the user was asked once, about this server, and it is
    // remembered.
    const auto& alerts = user.alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].text, QStringLiteral("The authenticity of “127.0.0.1” can’t be established."));
    EXPECT_TRUE(alerts[0].informativeText.startsWith(
        QStringLiteral("This is the first time you're connecting to 127.0.0.1:%1.\nIts host key fingerprint is:\n\nSHA256:")
            .arg(sshd.port())))
        << alerts[0].informativeText.toStdString();
    // "&&" is how a button shows one ampersand rather than a shortcut marker.
    EXPECT_EQ(alerts[0].trustButtonText, QStringLiteral("Trust && Connect"));
    int remembered = 0;
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        remembered += HostKeyStore::shared().lookup("127.0.0.1", sshd.port(), sshd.hostKeyLine(type)).kind
            == HostKeyStore::LookupResult::Kind::match;
    }
    EXPECT_EQ(remembered, 1);
    // No password question reached the window: the stored secret or the key signed in.
    EXPECT_FALSE(app.window().serverPrompt());

    // The user types into the terminal widget of the selected tab; the shell's
    // answer (not the echo of the typed line) shows on the screen.
    TerminalView* view = TerminalViewRegistry::view(session->id());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(app.state().selectedSessionId(), session->id());
    QTest::keyClicks(view, QStringLiteral("echo vorel-$((6*7))-$(id -un)"));
    QTest::keyClick(view, Qt::Key_Return);
    const QString expected = QStringLiteral("vorel-42-") + QString::fromStdString(sshd.userName());
    EXPECT_TRUE(waitFor([&] { return screenText(*view).contains(expected); }, 20000)) << screenText(*view).toStdString();
    EXPECT_TRUE(session->state().is(SSHConnectionState::Case::connected));
}

INSTANTIATE_TEST_SUITE_P(SignIns, OpenSavedServer,
    ::testing::Values(SignIn{"key", SSHAuthType::privateKey}, SignIn{"storedPassword", SSHAuthType::password}),
    [](const ::testing::TestParamInfo<SignIn>& info) { return std::string(info.param.what); });

} // namespace
} // namespace vorel::test
