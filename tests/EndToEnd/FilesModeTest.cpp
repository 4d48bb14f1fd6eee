// The file manager as the running application offers it: a session's Files
// mode in place of its terminal, whose screen is unchanged when switching
// back, and one file-manager window per saved connection.
#include "LaunchedApp.h"

#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/Views/SFTPCommanderContent.h"
#include "FileManager/Views/SFTPCommanderView.h"
#include "FileManager/Views/SessionFilesView.h"
#include "SessionArea/GridCell.h"
#include "SessionArea/ModeSwitch.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "Sidebar/SidebarItemDelegate.h"
#include "support/KeyringFixture.h"
#include "support/SshdFixture.h"

#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <QFile>

#include <filesystem>
#include <QMenu>
#include <QStackedLayout>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using Case = SFTPCommanderModel::Phase::Case;

class FilesMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = savedServer(QStringLiteral("files-host"), sshd.port(), sshd.userName(), SSHAuthType::privateKey);
        const SshKeyPair key = sshd.generateUserKey("ed25519");
        server.privateKeyPath = QString::fromStdString(key.privatePath);
        QFile file(*server.privateKeyPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ConnectionSecrets secrets;
        secrets.privateKey = QString::fromUtf8(file.readAll());
        ASSERT_EQ(ConnectionStore::storeSecrets(server.id, secrets), SecretFields()) << keyring.log();
        app = std::make_unique<LaunchedApp>(QList<SSHConnection>{server});
    }
    void TearDown() override { app.reset(); }

    KeyringFixture keyring;
    SshdFixture sshd;
    TrustingUser user;
    SSHConnection server;
    std::unique_ptr<LaunchedApp> app;
};

} // namespace

TEST_F(FilesMode, FilesReplaceTheTerminalAndTheScreenIsUnchangedOnTheWayBack)
{
    ASSERT_NO_FATAL_FAILURE(app->doubleClickRow(server.id));
    const auto session = app->sessionOf(server.id);
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return session->state().is(SSHConnectionState::Case::connected); })) << sshd.log();
    TerminalView* terminal = TerminalViewRegistry::view(session->id());
    ASSERT_TRUE(terminal);
    // The screen is compared once the shell is done with it: the marker's
    // output and then the prompt after it, which arrives later on a busy
    // machine. Only the new prompt ends the screen with "ready>".
    session->runCommand(QStringLiteral("PS1='ready> '; echo files-mode-marker"));
    ASSERT_TRUE(waitFor([&] {
        const QString text = screenText(*terminal);
        return text.count(QStringLiteral("files-mode-marker")) >= 2 && text.trimmed().endsWith(QStringLiteral("ready>"));
    })) << screenText(*terminal).toStdString();
    const QString before = screenText(*terminal);

    ModeSwitch* modes = app->area().modeSwitch();
    ASSERT_TRUE(modes->isVisible());
    modes->filesSegment()->click();
    SessionFilesView* files = app->area().filesView();
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->isVisible());
    EXPECT_FALSE(terminal->isVisible());
    EXPECT_EQ(session->viewMode(), ContentMode::files);
    SFTPCommanderModel& model = session->sftp();
    ASSERT_TRUE(waitFor([&] { return model.phase().is(Case::ready) && !model.isBusy(); }))
        << model.phase().message.toStdString() << "\n" << sshd.log();
    EXPECT_EQ(files->content()->shownStateView(), files->content()->readyView());

    modes->terminalSegment()->click();
    EXPECT_FALSE(app->area().filesView());
    EXPECT_TRUE(terminal->isVisible());
    EXPECT_EQ(screenText(*terminal), before);
    // The session keeps its file connection for the next time.
    EXPECT_TRUE(model.phase().is(Case::ready));

    // In the grid the cell shows the files of a session switched to them.
    modes->filesSegment()->click();
    app->state().setLayoutMode(LayoutMode::grid);
    ASSERT_TRUE(waitFor([&] { return !app->area().gridCells().isEmpty(); }));
    EXPECT_TRUE(app->area().gridCells().first()->findChild<SessionFilesView*>());
    app->state().setLayoutMode(LayoutMode::tabs);
    modes->terminalSegment()->click();
    EXPECT_EQ(screenText(*terminal), before);
}

TEST_F(FilesMode, TheSidebarOpensFilesInTheSessionAndInOneWindowPerConnection)
{
    // The row's folder button opens the session in Files mode.
    ConnectionTreeView* tree = app->window().sidebar()->treeView();
    const QRect row = tree->visualRect(app->window().sidebar()->model()->connectionIndex(server.id));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, SidebarItemDelegate::filesButtonRect(row).center());
    ASSERT_TRUE(waitFor([&] { return app->area().filesView() != nullptr; }));
    const auto session = app->sessionOf(server.id);
    ASSERT_TRUE(session);
    EXPECT_EQ(app->state().contentMode(), ContentMode::files);
    ASSERT_TRUE(waitFor([&] { return session->sftp().phase().is(Case::ready); }))
        << session->sftp().phase().message.toStdString();

    auto openWindow = [&] {
        std::unique_ptr<QMenu> menu = app->window().sidebar()->connectionMenu(server.id);
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Open Files in New Window")) action->trigger();
    };
    openWindow();
    auto* window = qobject_cast<SFTPCommanderView*>(app->scenes().window(SceneKind::sftp, server.id.toString()));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("SFTP — files-host"));
    ASSERT_TRUE(waitFor([&] { return window->model().phase().is(Case::ready); })) << window->model().phase().message.toStdString();
    // Again: the same window comes forward.
    openWindow();
    EXPECT_EQ(app->scenes().window(SceneKind::sftp, server.id.toString()), window);
    // Closing it disconnects its own model, not the session's.
    SFTPCommanderModel* windowModel = &window->model();
    QObject::connect(windowModel, &QObject::destroyed, [&] { windowModel = nullptr; });
    window->close();
    ASSERT_TRUE(waitFor([&] { return windowModel == nullptr; }));
    EXPECT_TRUE(session->sftp().phase().is(Case::ready));
}

} // namespace vorel::test

namespace vorel::test {

// A picture of a session's Files mode for the documentation. Runs only when
// VOREL_SCREENSHOT_DIR names the folder to write it to (under Xvfb).
TEST_F(FilesMode, Screenshot)
{
    const QString folder = qEnvironmentVariable("VOREL_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "VOREL_SCREENSHOT_DIR is not set";
    QDir().mkpath(folder);
    ASSERT_NO_FATAL_FAILURE(app->doubleClickRow(server.id));
    const auto session = app->sessionOf(server.id);
    ASSERT_TRUE(waitFor([&] { return session->state().is(SSHConnectionState::Case::connected); }));
    // A small site on the server (loopback: the same disk).
    const std::string site = makeTempDir("site");
    std::filesystem::create_directory(site + "/assets");
    writeTextFile(site + "/index.html", "<h1>hello</h1>\n");
    writeTextFile(site + "/README.md", "# notes\n");
    writeTextFile(site + "/data.json", std::string(200000, ' '));
    app->area().modeSwitch()->filesSegment()->click();
    SFTPCommanderModel& model = session->sftp();
    ASSERT_TRUE(waitFor([&] { return model.phase().is(Case::ready) && !model.isBusy(); }));
    model.openRemote(site);
    ASSERT_TRUE(waitFor([&] { return !model.isBusy(); }));
    model.setLocalURL(QStringLiteral("/usr/share"));
    QTest::qWait(300);
    EXPECT_TRUE(app->window().grab().save(QDir(folder).filePath(QStringLiteral("session-files-mode.png"))));
}

} // namespace vorel::test
