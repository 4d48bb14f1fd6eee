#pragma once

#include "Vault/VaultItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorel {

// A one-time code as the browser gets it.
struct BrowserTOTP {
    QString code;
    int secondsRemaining = 0;
    int period = 30;
};

// What the bridge asks of the vault. Main thread only; work that touches the
// keyring completes later, on the main thread, through its callback.
class BrowserVault {
public:
    using SecretDone = std::function<void(std::optional<QString> secret)>;
    using Done = std::function<void(bool succeeded)>;

    virtual ~BrowserVault() = default;

    virtual QList<VaultItem> items() const = 0;
    // Asks the user for consent to read the entry's secret (without a prompt
    // when allowGrace and the vault's grace period lets it through) and
    // completes with the secret, or nothing when refused or unavailable.
    // Returns a call that withdraws the prompt; after it, done never runs.
    virtual std::function<void()> revealSecret(const QUuid& id, const QString& reason, bool allowGrace,
                                               SecretDone done) = 0;
    // The stored secret without asking and without the keyring's own unlock
    // prompt; nothing when there is none or it cannot be read.
    virtual void readSecret(const QUuid& id, SecretDone done) = 0;
    virtual void upsert(const VaultItem& item, const QString& secret, bool keepDate, Done done) = 0;
    // Stores the one-time-code seed of text (a Base32 seed or an otpauth link)
    // when it yields a code; a seed that does not is dropped (done(false)).
    virtual void setTOTPIfValid(const QString& text, const QUuid& id, Done done) = 0;
    // Removes the entry with its secrets; false when the keyring kept any.
    virtual void remove(const QUuid& id, Done done) = 0;
    virtual void pushHistory(const QString& previousSecret, const QUuid& id, Done done) = 0;
    virtual void markUsed(const QUuid& id) = 0;
    virtual void currentTOTP(const QUuid& id, std::function<void(std::optional<BrowserTOTP>)> done) = 0;
    virtual QStringList allGroups() const = 0;
    virtual void copySecretWithTimeout(const QString& secret) = 0;
};

} // namespace vorel
