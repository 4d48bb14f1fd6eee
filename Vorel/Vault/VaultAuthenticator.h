#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace vorel {

// How the vault makes sure the owner of this computer is present before a
// secret is used. The application hands the store its one authenticator; the
// answer comes later, on the main thread.
class VaultAuthenticator {
public:
    enum class Answer { authenticated, refused, unavailable };

    virtual ~VaultAuthenticator() = default;
    // Asks the user; `reason` (plain text) says what the secret is wanted for.
    // `done` is not called once `context` is gone, and the question is then
    // taken away from the user.
    virtual void authenticate(const QString& reason, QObject* context, std::function<void(Answer)> done) = 0;
    // Tells the user that this computer cannot check who they are (the
    // "Can't unlock the vault" alert); `done` runs once it is dismissed.
    virtual void showCannotUnlock(QObject* context, std::function<void()> done) = 0;
};

} // namespace vorel
