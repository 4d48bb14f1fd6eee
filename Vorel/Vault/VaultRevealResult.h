#pragma once

#include <QString>

namespace vorel {

// What every use of a secret gets back (the context menu, the picker, the
// vault views, the browser bridge): the secret; "cancelled" when the user
// refused or could not be authenticated (any alert has been shown already);
// or a keyring error with the sentence to show. Never an empty secret.
struct VaultRevealResult {
    enum class Outcome { secret, cancelled, keyringError };

    Outcome outcome = Outcome::cancelled;
    QString secret;  // the secret when outcome is secret, else empty
    QString message; // the sentence of a keyring error, else empty

    bool hasSecret() const { return outcome == Outcome::secret; }
    bool cancelled() const { return outcome == Outcome::cancelled; }
    bool failed() const { return outcome == Outcome::keyringError; }

    static VaultRevealResult withSecret(QString secret) { return {Outcome::secret, std::move(secret), {}}; }
    static VaultRevealResult cancel() { return {Outcome::cancelled, {}, {}}; }
    static VaultRevealResult error(QString sentence) { return {Outcome::keyringError, {}, std::move(sentence)}; }
};

} // namespace vorel
