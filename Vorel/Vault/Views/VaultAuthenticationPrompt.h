#pragma once

#include "Vault/VaultAuthenticator.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace vorel {

class SystemAuthenticator;

// The vault's device-owner authentication on this system: a dialog of ours
// that says what the secret is wanted for and takes the user's login
// password, checked by the application's system authenticator (PAM) off the
// main thread. A wrong password may be typed again; Cancel refuses. Each
// request has a dialog of its own.
class VaultAuthenticationPrompt : public QObject, public VaultAuthenticator {
    Q_OBJECT

public:
    // "Can't unlock the vault" and its informative text.
    static QString cannotUnlockTitle();
    static QString cannotUnlockText();

    // `parentWindow` gives the window to show dialogs over (may give null).
    VaultAuthenticationPrompt(SystemAuthenticator& authenticator, std::function<QWidget*()> parentWindow,
                              QObject* parent = nullptr);

    void authenticate(const QString& reason, QObject* context, std::function<void(Answer)> done) override;
    void showCannotUnlock(QObject* context, std::function<void()> done) override;

private:
    SystemAuthenticator& m_authenticator;
    std::function<QWidget*()> m_parentWindow;
};

} // namespace vorel
