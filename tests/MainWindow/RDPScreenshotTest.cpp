/*
 * Connects the real main window to a local shadow server over RDP and saves one picture of the
 * session in its tab and one in full screen. Three xmessage processes put content on the server's
 * display before the connection opens. The certificate question has to be answered before the
 * desktop can appear, so the test polls first for the question, then for the desktop. Both polls
 * print the server's log when they time out.
 */
#include "MainWindowFixture.h"

#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPFullScreenController.h"
#include "RemoteDesktop/Views/RDPFullScreenWindow.h"
#include "RemoteDesktop/Views/RDPSessionView.h"
#include "Sessions/TerminalSession.h"
#include "support/ChildProcess.h"
#include "support/KeyringFixture.h"
#include "support/RDPShadowServerFixture.h"

#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// Pictures of a live remote desktop (FreeRDP's shadow server sharing an
// Xvfb display with two windows on it) in a tab and in full screen. Runs
// only when VOREL_SCREENSHOT_DIR names the folder to write them to.
TEST(Screenshots, RemoteDesktopInATabAndFullScreen)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);

    KeyringFixture keyring;
    RDPShadowServerFixture server(1280, 1024);
    auto remoteWindow = [&](const char* geometry, const char* text) {
        ProcessLaunch launch;
        launch.argv = {"xmessage", "-geometry", geometry, "-buttons", "OK", text};
        launch.environment = {{"DISPLAY", server.display().name()}};
        return std::make_unique<ChildProcess>(launch);
    };
    // A coloured backdrop covering the shared screen, so the bars around it show.
    ProcessLaunch backdropLaunch;
    // The size and offset match the server's 1280 by 1024 screen. Text and background share one
    // colour, so the message itself stays invisible.
    backdropLaunch.argv = {"xmessage", "-geometry", "1280x1024+0+0", "-bg", "#2d5f8f", "-fg", "#2d5f8f", "-buttons", "", " "};
    backdropLaunch.environment = {{"DISPLAY", server.display().name()}};
    const auto backdrop = std::make_unique<ChildProcess>(backdropLaunch);
    // The backdrop needs time to appear first: a newly mapped window goes on top, and a late
    // backdrop would cover both messages.
    QTest::qWait(500);
    const auto first = remoteWindow("+90+120", "Hello from the remote desktop");
    const auto second = remoteWindow("+520+420", "Shared over RDP from an Xvfb display");

    SSHConnection desktop = savedRecord(QStringLiteral("Office desktop"), ConnectionProtocol::rdp);
    desktop.host = QStringLiteral("127.0.0.1");
    desktop.port = server.port();
    desktop.username = QStringLiteral("alice");
    RDPSettings settings;
    settings.clipboardMode = RDPClipboardMode::disabled;
    settings.askCredentials = false;
    desktop.rdp = settings;
    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("anything");
    ASSERT_EQ(ConnectionStore::storeSecrets(desktop.id, secrets), SecretFields());
    MainWindowFixture f({desktop});
    f.state.openRDP(desktop);

    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->objectName() == QStringLiteral("RDPCertificateQuestion") && widget->isVisible())
                question = qobject_cast<QMessageBox*>(widget);
        return question != nullptr;
    })) << server.log();
    // The answer is chosen by position, so adding or reordering buttons in the question changes
    // what this click does.
    question->buttons().at(1)->click();

    RDPSessionView* view = nullptr;
    ASSERT_TRUE(waitFor([&] {
        view = f.window.findChild<RDPSessionView*>();
        // The checks run left to right: the view must exist before it is asked anything, and the
        // store is read only once a desktop is shown.
        return view && view->showsDesktop() && view->session()->rdpStore()->remoteWidth() == 1280;
    })) << server.log();
    // A known width does not mean that all pixels have arrived, hence the extra pause.
    QTest::qWait(1500);
    auto save = [&](QWidget* widget, const char* name) {
        QApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QDir(folder).filePath(QString::fromLatin1(name))));
    };
    save(&f.window, "remote-desktop.png");

    view->fullScreenButton()->click();
    ASSERT_TRUE(view->fullScreen()->isOpen());
    QTest::qWait(1500);
    // Full screen is a window of its own, so grabbing the main window would not show it.
    save(view->fullScreen()->window(), "remote-desktop-full-screen.png");
    view->fullScreen()->exit();
    QTest::qWait(200);
}

} // namespace
} // namespace vorel::test
