// The RDP side of a session, driven directly: credentials, the keyring,
// reconnecting on a hand-moved clock against the shadow server and against
// a port nobody serves.
#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "Sessions/RDPSecretsSource.h"
#include "Sessions/RDPSessionController.h"
#include "support/KeyringFixture.h"
#include "support/Loopback.h"
#include "support/RDPShadowServerFixture.h"
#include "support/TestEnvironment.h"
#include "tests/RemoteDesktop/RDPTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using namespace std::chrono_literals;
using Case = SSHConnectionState::Case;

// The caller picks the port: a free loopback port for the failure cases, the shadow server's port
// for the live one. No password is set here, so a test that wants to connect without a prompt must
// first store one under the connection's id.
SSHConnection rdpConnection(int port)
{
    SSHConnection connection;
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = port;
    connection.username = QStringLiteral("tester");
    RDPSettings settings;
    // Even with this off, the controller still asks when the keyring holds no password. The first
    // test depends on that.
    settings.askCredentials = false;
    settings.clipboardMode = RDPClipboardMode::disabled;
    connection.rdp = settings;
    return connection;
}

// The secrets object holds a pointer to the worker, so the worker is declared first and destroyed
// after it. Each controller is a local of its test body and is gone before the store it refers to.
class RDPSessionControllerTest : public ::testing::Test {
protected:
    KeyringFixture keyring;
    KeyringWorker worker;
    KeyringRDPSecrets secrets{&worker};
    ManualClock clock;
    RDPFrameStore store;
    // Button 1 is "Connect Once" on a first-use question, so live connections go ahead without
    // storing the certificate.
    CertificateAnswerer trust{1};

    void SetUp() override
    {
        store.setCertificateFolder(QString::fromStdString(makeTempDir("rdpcerts")));
        store.setCertificateDelegate(&trust);
    }
};

// With no password in the keyring, startRDP stops at a credentials prompt, and only
// submitCredentials lets the connection start. Saving the typed password must leave the other
// secrets of the same connection untouched.
TEST_F(RDPSessionControllerTest, AsksForCredentialsWithoutAStoredPasswordAndSavesOnlyThePassword)
{
    SSHConnection connection = rdpConnection(freeLoopbackPort());
    // These three fields are seeded so that a save which rewrote the whole record, rather than the
    // password alone, would show up as lost values below.
    ConnectionSecrets stored;
    stored.passphrase = QStringLiteral("phrase");
    stored.privateKey = QStringLiteral("key");
    stored.gatewayPassword = QStringLiteral("gateway");
    ASSERT_EQ(ConnectionStore::storeSecrets(connection.id, stored), SecretFields());

    RDPSessionController controller(connection, store, secrets, clock);
    controller.startRDP(0, 0);
    // The prompt is waited for with the event loop running, not expected as soon as startRDP
    // returns.
    ASSERT_TRUE(pumpUntil([&] { return controller.needsCredentials(); }));
    EXPECT_EQ(controller.state().value, Case::idle);
    EXPECT_FALSE(controller.started());

    controller.submitCredentials(QStringLiteral("CORP\\alice"), QStringLiteral("typed"), true);
    ASSERT_TRUE(pumpUntil([&] { return controller.started(); }));
    EXPECT_FALSE(controller.needsCredentials());
    const QString account = ConnectionSecrets::account(connection.id, SecretField::password);
    // The save is polled separately from the start of the session. Loading the secrets before the
    // password has arrived would compare the old record and prove nothing about the save.
    ASSERT_TRUE(pumpUntil([&] { return keychainRead(account).value == QStringLiteral("typed"); }, 10s));
    const ConnectionSecrets after = ConnectionStore::loadSecrets(connection.id);
    EXPECT_EQ(after.passphrase, "phrase");
    EXPECT_EQ(after.privateKey, "key");
    EXPECT_EQ(after.gatewayPassword, "gateway");
    // Nothing listens there: the first failure is final.
    ASSERT_TRUE(pumpUntil([&] { return controller.state().value == Case::failed; }, 30s));
    EXPECT_EQ(controller.state().text, QStringLiteral("connection failed"));
    // A session that never connected is not retried, so the count stays at 0. A drop, as in the
    // next test, begins at 1.
    EXPECT_EQ(controller.reconnectAttempts(), 0);
    controller.disconnect();
    EXPECT_TRUE(store.shutdown(5s));
}

// Every wait runs on the manual clock, so the ten delays take no real time. For attempt 4, three
// connects have happened until the last millisecond of its delay; the fourth then runs, fails and
// moves the counter to 5.
TEST_F(RDPSessionControllerTest, BacksOffAndGivesUpAfterTheTenthAttempt)
{
    SSHConnection connection = rdpConnection(freeLoopbackPort());
    ConnectionSecrets stored;
    stored.password = QStringLiteral("pw");
    ASSERT_EQ(ConnectionStore::storeSecrets(connection.id, stored), SecretFields());
    RDPSessionController controller(connection, store, secrets, clock);
    int connects = 0;
    // Connects are counted by the exact status text, so "Reconnecting…" does not match. The totals
    // hold only if the store signals once per attempt while it shows this text.
    QObject::connect(&store, &RDPFrameStore::changed, [&] {
        if (store.statusText() == QStringLiteral("Connecting\u2026")) ++connects;
    });

    // A drop after a session had connected.
    controller.handleDropped();
    // handleDropped has already scheduled attempt 1, so the counter is one ahead of the connects
    // made so far.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        ASSERT_EQ(controller.reconnectAttempts(), attempt);
        EXPECT_EQ(controller.state().value, Case::connecting);
        EXPECT_EQ(store.statusText(), QStringLiteral("Reconnecting\u2026"));
        const auto delay = std::chrono::seconds(RDPSessionController::reconnectDelaySeconds(attempt));
        clock.advance(delay - 1ms);
        // A short real wait lets a timer that fired one millisecond too soon reveal itself before
        // the count is checked.
        pumpFor(20ms);
        EXPECT_EQ(connects, attempt - 1) << "attempt " << attempt << " ran early";
        clock.advance(1ms);
        // The attempt fails against the closed port and continues the policy.
        ASSERT_TRUE(pumpUntil([&] {
            // Attempts 1 to 9 end this wait by raising the counter. The tenth ends it by failing,
            // which also puts the counter back to 0.
            return controller.reconnectAttempts() != attempt || controller.state().value == Case::failed;
        }, 30s)) << attempt;
    }
    EXPECT_EQ(controller.state().value, Case::failed);
    EXPECT_EQ(controller.state().text, QStringLiteral("Reconnect failed after several attempts"));
    EXPECT_EQ(controller.reconnectAttempts(), 0);
    EXPECT_EQ(connects, 10);
    EXPECT_TRUE(store.shutdown(5s));
}

// No connection is opened: the handlers are called directly, one after another on the same
// controller, and each replaces the state left by the one before.
TEST_F(RDPSessionControllerTest, WithoutReconnectADropEndsTheSession)
{
    SSHConnection connection = rdpConnection(freeLoopbackPort());
    connection.rdp->reconnectIfDropped = false;
    RDPSessionController controller(connection, store, secrets, clock);
    controller.handleDropped();
    EXPECT_EQ(controller.state(), SSHConnectionState::disconnected(QStringLiteral("session closed")));
    controller.handleEndedByServer(QStringLiteral("Another connection took over the remote session."));
    EXPECT_EQ(controller.state().text, QStringLiteral("Another connection took over the remote session."));
    int closed = 0;
    // Installed after the first two endings, so the count covers the sign-out alone.
    controller.onCloseRequested = [&] { ++closed; };
    controller.handleClosedByUser();
    EXPECT_EQ(controller.state(), SSHConnectionState::disconnected(QStringLiteral("signed out")));
    EXPECT_EQ(closed, 1);
}

// The manual clock holds the reconnect back while the server is restarted, so the retry cannot run
// into a port that is still closed.
TEST_F(RDPSessionControllerTest, AKilledServerReconnectsWhenItComesBack)
{
    RDPShadowServerFixture server;
    SSHConnection connection = rdpConnection(server.port());
    RDPFolder readOnly{QUuid::createUuid(), QStringLiteral("Keys"), QString::fromStdString(makeTempDir("keys")), true};
    connection.rdp->redirectFolders = true;
    connection.rdp->folders = {readOnly};
    ConnectionSecrets stored;
    stored.password = QStringLiteral("pw");
    ASSERT_EQ(ConnectionStore::storeSecrets(connection.id, stored), SecretFields());
    RDPSessionController controller(connection, store, secrets, clock);
    QStringList notices;
    QObject::connect(&controller, &RDPSessionController::notice, [&](const QString& text) { notices << text; });

    controller.startRDP(1024, 768);
    ASSERT_TRUE(pumpUntil([&] { return controller.state().value == Case::connected; }, 30s));
    EXPECT_EQ(notices.size(), 1);
    // value(0) yields an empty string for an empty list, so a missing notice fails the check
    // instead of crashing the test.
    EXPECT_TRUE(notices.value(0).contains(QStringLiteral("\u201cKeys\u201d")));

    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return controller.reconnectAttempts() == 1; }, 30s));
    EXPECT_EQ(controller.state().value, Case::connecting);
    server.start();
    // Three seconds must cover the delay of the first attempt. With a longer first delay the retry
    // would never start and the next wait would time out.
    clock.advance(3s);
    ASSERT_TRUE(pumpUntil([&] { return controller.state().value == Case::connected; }, 30s));
    // A successful reconnect clears the counter, so a later drop starts again from attempt 1.
    EXPECT_EQ(controller.reconnectAttempts(), 0);
    ASSERT_TRUE(pumpUntil([&] { return store.hasFrame(); }, 30s));

    controller.disconnect();
    EXPECT_TRUE(store.shutdown(5s));
    // Gives a late drop report time to arrive. If the stop were taken for a drop, the state would
    // have changed to connecting by now.
    pumpFor(100ms);
    EXPECT_EQ(controller.state().value, Case::connected) << "a stop is not a drop";
}

} // namespace
} // namespace vorel::test
