#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vorel {

class AppLock;
class AppLockGuard;
class SystemAuthenticator;

// The lock screen laid over the whole main window while the application is
// locked: an opaque backdrop with the lock, "Vorel is locked", the password
// field and "Unlock", "Quit", and how to turn the lock off. It takes the
// keyboard at once, so the password can be typed without a click. While it is
// shown the window's own content is disabled and the guard lets no other input,
// shortcut or window through. It fades away for good once the password is
// accepted.
class AppLockOverlay : public QWidget {
    Q_OBJECT

public:
    // How long the lock screen takes to fade once unlocked.
    static constexpr int fadeMs = 350;

    static QString unavailableText();
    static QString turnOffText();

    AppLockOverlay(AppLock& lock, SystemAuthenticator* authenticator, QWidget* window);
    ~AppLockOverlay() override;

    bool isAuthenticating() const { return m_authing; }
    // Unlocked, and still on its way out.
    bool isFading() const;
    QLineEdit* passwordField() const { return m_password; }
    QPushButton* unlockButton() const { return m_unlock; }
    QPushButton* quitButton() const { return m_quit; }
    QLabel* messageLabel() const { return m_message; }

    // Checks the typed password; does nothing while a check is running.
    void authenticate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void finish(int result);
    void showUnavailable();
    void fadeOut();
    void setWindowContentEnabled(bool enabled);
    void takeFocus();

    AppLock& m_lock;
    SystemAuthenticator* m_authenticator;
    AppLockGuard* m_guard = nullptr;
    bool m_authing = false;
    QLineEdit* m_password = nullptr;
    QPushButton* m_unlock = nullptr;
    QPushButton* m_quit = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace vorel
