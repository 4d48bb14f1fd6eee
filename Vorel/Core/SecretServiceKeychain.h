#pragma once

#include "Core/Keychain.h"

#include <QString>

#include <functional>
#include <optional>

struct _GCancellable;

namespace vorel {

// The one place that talks to the Secret Service (through libsecret).
// Items are generic secrets with the attributes "service", "account" and
// "accessibility"; lookups match service and account only. Nothing here
// unlocks a collection: a locked item or collection is a failure.
//
// Every call blocks until the keyring daemon answers. With a `cancellable`,
// cancelling it (from any thread) ends the call at once as a failure; the
// keychain does not own it.
class SecretServiceKeychain {
public:
    explicit SecretServiceKeychain(QString service, _GCancellable* cancellable = nullptr);

    KeychainRead read(const QString& account) const;
    bool save(const QString& value, const QString& account, KeychainAccessibility accessibility) const;
    bool remove(const QString& account) const;
    std::optional<QDateTime> modificationDate(const QString& account) const;
    KeychainPresence presence(const QString& account) const;

    // A read the user asked for: when the item is locked, the keyring is
    // asked to unlock it, which shows the keyring's own prompt (the one call
    // here that may). `promptShown` is told just before that prompt and again
    // once it is over. `stillLocked` tells a failure because the user did not
    // unlock from any other.
    KeychainRead readUnlocking(const QString& account, const std::function<void(bool shown)>& promptShown,
                               bool* stillLocked = nullptr) const;

private:
    QString m_service;
    _GCancellable* m_cancellable = nullptr;
};

} // namespace vorel
