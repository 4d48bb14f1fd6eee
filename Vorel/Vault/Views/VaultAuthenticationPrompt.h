#pragma once

#include "Vault/VaultAuthenticator.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vorel {

class AppLock;
class SystemAuthenticator;

// The vault's device-owner authentication on this system: a dialog of ours
// that says what the secret is wanted for and takes the user's login
// password, checked by the application's system authenticator (PAM) off the
// main thread. A wrong password may be typed again; Cancel refuses at once,
// also while the password is being checked. Each request has a dialog of its
// own, which goes away unanswered when the request's context does (a browser
// request that timed out or was dropped). While the application is locked,
// dialogs wait and show once it is unlocked, never over the lock screen.
class VaultAuthenticationPrompt : public QObject, public VaultAuthenticator {
    Q_OBJECT

public:
    // "Can't unlock the vault" and its informative text.
    static QString cannotUnlockTitle();
    static QString cannotUnlockText();

    // `parentWindow` gives the window to show dialogs over (may give null).
    VaultAuthenticationPrompt(SystemAuthenticator& authenticator, std::function<QWidget*()> parentWindow,
                              QObject* parent = nullptr);

    // The application's lock, if it has one.
    void setAppLock(AppLock* lock);

    void authenticate(const QString& reason, QObject* context, std::function<void(Answer)> done) override;
    void showCannotUnlock(QObject* context, std::function<void()> done) override;

private:
    // Runs show now, or once the application is unlocked; never once
    // `context` (when given) is gone.
    void whenUnlocked(QObject* context, std::function<void()> show);

    SystemAuthenticator& m_authenticator;
    QPointer<AppLock> m_lock;
    std::function<QWidget*()> m_parentWindow;
};

} // namespace vorel
