// The session view of a remote desktop over a real session: the sign-in
// sheet with the keyring behind it, the status screen and Reconnect, and a
// live desktop from FreeRDP's shadow server on Xvfb that typing and
// clicking reach.
#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPCertificateAsker.h"
#include "RemoteDesktop/Views/RDPCredentialDialog.h"
#include "RemoteDesktop/Views/RDPFullScreenController.h"
#include "RemoteDesktop/Views/RDPFullScreenWindow.h"
#include "RemoteDesktop/Views/RDPSessionView.h"
#include "RemoteDesktop/Views/RDPStatusScreen.h"
#include "Sessions/RDPSessionController.h"
#include "Sessions/TerminalSession.h"
#include "State/AppState.h"
#include "support/KeyringFixture.h"
#include "support/Loopback.h"
#include "support/LayoutCheck.h"
#include "support/RDPShadowServerFixture.h"
#include "support/TestEnvironment.h"
#include "tests/RemoteDesktopViews/RDPViewTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using namespace std::chrono_literals;
using Case = SSHConnectionState::Case;

SSHConnection rdpConnection(int port)
{
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = QStringLiteral("Office desktop");
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = port;
    connection.username = QStringLiteral("alice");
    connection.proto = ConnectionProtocol::rdp;
    RDPSettings settings;
    settings.clipboardMode = RDPClipboardMode::disabled;
    settings.reconnectIfDropped = false;
    connection.rdp = settings;
    return connection;
}

std::shared_ptr<TerminalSession> onlySession(const AppState& state)
{
    return state.sessions().size() == 1 ? state.sessions().front() : nullptr;
}

TEST(RDPSessionViewTest, SignInSheetSavedPasswordFailureAndReconnect)
{
    KeyringFixture keyring;
    AppState state(nullptr, nullptr, nullptr);
    // Nothing listens there: every connection fails.
    const SSHConnection connection = rdpConnection(freeLoopbackPort());
    ConnectionSecrets saved;
    saved.password = QStringLiteral("saved-pw");
    ASSERT_EQ(ConnectionStore::storeSecrets(connection.id, saved), SecretFields());
    state.openRDP(connection);
    const auto session = onlySession(state);
    ASSERT_TRUE(session);

    auto view = std::make_unique<RDPSessionView>(state, session);
    view->resize(400, 300);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    // Credentials are asked for by default; the sheet starts with the saved user and password.
    ASSERT_TRUE(pumpUntil([&] { return view->credentialDialog() != nullptr; }));
    RDPCredentialDialog* sheet = view->credentialDialog();
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("heading"))->text(), "Sign in to Office desktop");
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("endpoint"))->text(), QStringLiteral("127.0.0.1:%1").arg(connection.port));
    EXPECT_EQ(sheet->userField()->text(), "alice");
    EXPECT_EQ(sheet->passwordField()->text(), "saved-pw");
    EXPECT_EQ(sheet->saveBox()->text(), "Save password in my keyring");
    EXPECT_TRUE(sheet->saveBox()->isChecked());
    EXPECT_EQ(session->state().value, Case::idle);
    sheet->userField()->clear();
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    // Return does nothing without a user name; Esc cancels.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(view->credentialDialog());
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !view->credentialDialog(); }));
    EXPECT_FALSE(session->rdp()->needsCredentials());
    EXPECT_FALSE(session->rdp()->started());
    EXPECT_FALSE(view->showsDesktop());

    // Shown again, it asks again; the emptied user field starts with the
    // saved user once more.
    view->hide();
    view->show();
    ASSERT_TRUE(pumpUntil([&] { return view->credentialDialog() != nullptr; }));
    sheet = view->credentialDialog();
    EXPECT_EQ(sheet->userField()->text(), "alice");
    sheet->userField()->setText(QStringLiteral("CORP\\bob"));
    sheet->passwordField()->setText(QStringLiteral("typed-pw"));
    QTest::keyClick(sheet, Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return session->rdp()->started(); }));

    // Only the password was saved.
    const QString account = ConnectionSecrets::account(connection.id, SecretField::password);
    ASSERT_TRUE(pumpUntil([&] { return keychainRead(account).value == QStringLiteral("typed-pw"); }, 10s));

    // The failure: its text in red on the status screen, with Reconnect.
    ASSERT_TRUE(pumpUntil([&] { return session->state().value == Case::failed; }, 30s));
    RDPStatusScreen* status = view->statusScreen();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->titleLabel()->text(), "Office desktop");
    EXPECT_EQ(status->endpointLabel()->text(), QStringLiteral("alice@127.0.0.1:%1").arg(connection.port));
    EXPECT_TRUE(status->statusLabel()->text().contains("fail", Qt::CaseInsensitive)) << status->statusLabel()->text().toStdString();
    EXPECT_TRUE(status->statusLabel()->styleSheet().contains(QColor(Qt::red).name()));
    ASSERT_TRUE(status->reconnectButton()->isVisible());
    // Without the statistics switch there is no badge.
    EXPECT_EQ(view->statsBadge(), nullptr);

    // Reconnect replaces the session with a new one for the same connection,
    // which asks again, starting with the password saved a moment ago.
    status->reconnectButton()->click();
    ASSERT_TRUE(pumpUntil([&] {
        const auto now = onlySession(state);
        return now && now != session;
    }));
    view.reset();
    const auto fresh = onlySession(state);
    EXPECT_EQ(fresh->connection().id, connection.id);
    RDPSessionView again(state, fresh);
    again.resize(400, 300);
    again.show();
    ASSERT_TRUE(pumpUntil([&] { return again.credentialDialog() != nullptr; }));
    EXPECT_EQ(again.credentialDialog()->passwordField()->text(), "typed-pw");
    again.credentialDialog()->reject();
    state.closeSession(fresh, true);
}

TEST(RDPSessionViewTest, LiveDesktopLetterboxedAndInputReachesTheRemoteDisplay)
{
    KeyringFixture keyring;
    RDPShadowServerFixture server(1024, 768);
    XEventWatcher watcher(server.display());
    AppState state(nullptr, nullptr, nullptr);
    SSHConnection connection = rdpConnection(server.port());
    connection.rdp->askCredentials = false;
    connection.rdp->swapMouseButtons = true;
    ConnectionSecrets saved;
    saved.password = QStringLiteral("anything");
    ASSERT_EQ(ConnectionStore::storeSecrets(connection.id, saved), SecretFields());
    state.openRDP(connection);
    const auto session = onlySession(state);
    ASSERT_TRUE(session);
    session->rdpStore()->setCertificateFolder(QString::fromStdString(makeTempDir("rdpcerts")));

    RDPSessionView view(state, session);
    view.resize(1000, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The certificate question comes up over the view: Connect Once.
    QMessageBox* question = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (question = view.certificateAsker().message()) != nullptr; }, 30s))
        << server.log();
    EXPECT_EQ(question->text(), QStringLiteral("The identity of \u201c127.0.0.1\u201d can\u2019t be verified."));
    // "Trust & Connect" shows its "&", not a mnemonic's underline.
    EXPECT_EQ(question->buttons().at(0)->text(), QStringLiteral("Trust && Connect"));
    EXPECT_EQ(mnemonicFaults(*question), QStringList());
    question->buttons().at(1)->click();

    ASSERT_TRUE(pumpUntil([&] { return view.showsDesktop(); }, 30s)) << server.log();
    EXPECT_EQ(session->state().value, Case::connected);
    RDPCanvas* canvas = view.canvas();
    ASSERT_TRUE(canvas->ownsFrameSink());
    // The shadow server shares a fixed-size display, so the desktop stays
    // 1024 x 768 and is letter-boxed in the 1000 x 500 view.
    ASSERT_TRUE(pumpUntil([&] { return session->rdpStore()->remoteWidth() == 1024; }, 30s));
    const QRectF picture = canvas->contentRect();
    EXPECT_NEAR(picture.width(), 1024 * 500.0 / 768, 0.01);
    EXPECT_NEAR(picture.x(), (1000 - picture.width()) / 2, 0.01);
    const QImage shot = canvas->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 250), QColor(Qt::black));

    // A primary click with swapped buttons is the remote's secondary button.
    const QPoint middle = picture.center().toPoint();
    QTest::mouseMove(canvas, middle);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(pumpUntil([&] { return watcher.saw("button 3"); }, 20s)) << watcher.log();
    EXPECT_EQ(view.focusWidget(), canvas);
    // Typing "a" by position.
    sendKey(canvas, QEvent::KeyPress, Qt::Key_A, 38, QStringLiteral("a"));
    sendKey(canvas, QEvent::KeyRelease, Qt::Key_A, 38, QStringLiteral("a"));
    EXPECT_TRUE(pumpUntil([&] { return watcher.saw("(keysym 0x61, a)"); }, 20s)) << watcher.log();

    // Full screen and back, by the button; the picture comes back at once.
    view.fullScreenButton()->click();
    ASSERT_TRUE(view.fullScreen()->isOpen());
    EXPECT_TRUE(view.fullScreen()->window()->canvas()->ownsFrameSink());
    view.toggleFullScreen();
    EXPECT_FALSE(view.fullScreen()->isOpen());
    EXPECT_TRUE(canvas->ownsFrameSink());

    session->disconnect();
    EXPECT_TRUE(session->rdpStore()->shutdown(5s));
}

} // namespace
} // namespace vorel::test
