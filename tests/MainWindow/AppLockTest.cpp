#include "Core/AppLock.h"
#include "Core/SystemAuthenticator.h"
#include "Core/UserDefaults.h"
#include "MainWindow/AppLockOverlay.h"
#include "MainWindow/BackupSheet.h"
#include "MainWindowFixture.h"
#include "support/PamTestService.h"

#include <QAction>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>

namespace vorel::test {
namespace {

// The main window as the application builds it when "vorel.appLock" is on,
// checking passwords against a test PAM service of its own.
struct LockedWindow {
    explicit LockedWindow(bool withService = true)
        : serviceKept(withService)
    {
        window.resize(1100, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) ADD_FAILURE() << "the main window was never shown";
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) ADD_FAILURE() << "the main window never became active";
    }
    ~LockedWindow()
    {
        const auto sessions = state.sessions();
        for (const auto& session : sessions) state.closeSession(session, true);
    }

    AppLockOverlay* overlay() { return window.lockOverlay(); }
    void type(const QString& password)
    {
        overlay()->passwordField()->setText(password);
        QTest::keyClick(overlay()->passwordField(), Qt::Key_Return);
    }
    bool waitForCheck()
    {
        return waitFor([this] { return !overlay() || !overlay()->isAuthenticating(); });
    }

    PamTestService pam{"lock-pass-7"};
    // Decided before the window is built, as a machine's PAM folder would be.
    bool serviceKept;
    bool serviceRemoved = serviceKept ? false : (pam.removeService(), true);
    SystemAuthenticator authenticator{QString::fromStdString(pam.folder())};
    AppLock lock{true, nullptr};
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state{&connections, &history, &themes};
    MainWindow window{AppEnvironment{&state, &connections, &history, &themes, &vault, nullptr, nullptr,
                                     &authenticator, &lock}};
};

TEST(AppLockTest, TheSettingDecidesTheLockAtStart)
{
    EXPECT_FALSE(AppLock().isLocked());
    UserDefaults::setValue(QString::fromLatin1(AppLock::settingKey), true);
    AppLock locked;
    EXPECT_TRUE(locked.isLocked());
    // Changing the setting later does not touch a lock already made.
    UserDefaults::setValue(QString::fromLatin1(AppLock::settingKey), false);
    EXPECT_TRUE(locked.isLocked());
    UserDefaults::remove(QString::fromLatin1(AppLock::settingKey));

    MainWindowFixture unlockedWindow;
    EXPECT_EQ(unlockedWindow.window.lockOverlay(), nullptr);
}

TEST(AppLockTest, AWrongPasswordKeepsItLockedAndTheRightOneUnlocks)
{
    LockedWindow w;
    ASSERT_NE(w.overlay(), nullptr);
    EXPECT_TRUE(w.overlay()->isVisible());
    EXPECT_EQ(w.overlay()->geometry(), w.window.rect());
    EXPECT_FALSE(w.window.centralWidget()->isEnabled());
    // The password can be typed at once.
    EXPECT_TRUE(waitFor([&] { return w.overlay()->passwordField()->hasFocus(); }));

    w.type(QStringLiteral("lock-pass-8"));
    ASSERT_TRUE(w.waitForCheck());
    ASSERT_NE(w.overlay(), nullptr);
    EXPECT_TRUE(w.lock.isLocked());
    EXPECT_TRUE(w.overlay()->isVisible());
    EXPECT_EQ(w.overlay()->messageLabel()->text(), QStringLiteral("Incorrect password."));
    EXPECT_TRUE(w.overlay()->passwordField()->text().isEmpty());
    EXPECT_TRUE(w.overlay()->unlockButton()->isEnabled());

    AppLockOverlay* overlay = w.overlay();
    w.type(QStringLiteral("lock-pass-7"));
    ASSERT_TRUE(w.waitForCheck());
    EXPECT_FALSE(w.lock.isLocked());
    EXPECT_EQ(w.overlay(), nullptr);
    EXPECT_TRUE(w.window.centralWidget()->isEnabled());
    // It fades away: from the moment of the unlock it takes no click and
    // holds no key, and it ends fully transparent and hidden.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(overlay->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(waitFor([&] { return !overlay->isVisible(); }));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->opacity(), 0.0);
    EXPECT_FALSE(overlay->isFading());
}

TEST(AppLockTest, WithoutTheServiceItSaysSoAndOffersQuit)
{
    LockedWindow w(false);
    ASSERT_NE(w.overlay(), nullptr);
    EXPECT_FALSE(w.overlay()->passwordField()->isVisible());
    EXPECT_FALSE(w.overlay()->unlockButton()->isVisible());
    EXPECT_TRUE(w.overlay()->messageLabel()->isVisible());
    EXPECT_EQ(w.overlay()->messageLabel()->text(),
              QStringLiteral("Vorel can't check your password on this computer: system authentication is not set up "
                             "for Vorel."));
    EXPECT_TRUE(w.overlay()->quitButton()->isVisible());
    EXPECT_TRUE(w.overlay()->quitButton()->isEnabled());
    auto* turnOff = w.overlay()->findChild<QLabel*>(QStringLiteral("AppLockTurnOff"));
    ASSERT_NE(turnOff, nullptr);
    EXPECT_TRUE(turnOff->text().contains(QStringLiteral("\"vorel.appLock\"")));
    EXPECT_TRUE(turnOff->text().contains(UserDefaults::path()));
    EXPECT_TRUE(w.lock.isLocked());
    // Each text has the height of all its lines.
    for (QLabel* label : {w.overlay()->messageLabel(), turnOff})
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
}

TEST(AppLockTest, NothingButTheLockWorksWhileLocked)
{
    LockedWindow w;
    ASSERT_NE(w.overlay(), nullptr);
    QAction* newLocal = w.window.toolbar()->newLocalTerminal();

    // The window's shortcut, its toolbar button and the action itself.
    QTest::keyClick(&w.window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w.overlay()->passwordField(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QWidget* button = w.window.toolbar()->widgetForAction(newLocal);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(w.state.sessions().empty());
    EXPECT_FALSE(newLocal->isEnabled() && w.window.toolbar()->isEnabled());

    // A window that tries to open is closed again; a sheet the state asks
    // for waits.
    QDialog other;
    other.show();
    EXPECT_TRUE(waitFor([&] { return !other.isVisible(); }));
    w.state.setBackupAction(AppState::BackupAction::exportFile);
    QTest::qWait(20);
    EXPECT_EQ(w.window.backupSheet(), nullptr);

    // The menu bar's Quit is marked to stay usable, and so is any action marked so.
    QAction* menuQuit = w.window.menuBar()->findChild<QAction*>(QStringLiteral("quit"));
    ASSERT_NE(menuQuit, nullptr);
    EXPECT_TRUE(menuQuit->property("vorel.allowedWhileLocked").toBool());
    int quits = 0;
    QAction quit;
    quit.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit.setShortcutContext(Qt::ApplicationShortcut);
    quit.setProperty("vorel.allowedWhileLocked", true);
    QObject::connect(&quit, &QAction::triggered, [&] { ++quits; });
    w.window.addAction(&quit);
    QTest::keyClick(w.overlay()->passwordField(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    w.window.removeAction(&quit);

    w.type(QStringLiteral("lock-pass-7"));
    ASSERT_TRUE(w.waitForCheck());
    EXPECT_FALSE(w.lock.isLocked());
    // The sheet that waited opens now, and the shortcut works again.
    ASSERT_NE(w.window.backupSheet(), nullptr);
    w.window.backupSheet()->reject();
    EXPECT_TRUE(waitFor([&] { return !w.window.backupSheet(); }));
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QTest::keyClick(&w.window, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return w.state.sessions().size() == 1; }));
}

} // namespace
} // namespace vorel::test
