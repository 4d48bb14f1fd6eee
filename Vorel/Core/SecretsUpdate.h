#pragma once

#include "Core/ConnectionSecrets.h"
#include "Core/Keychain.h"

#include <QUuid>

#include <vector>

namespace vorel {

// Writes the secrets of one connection as a whole: when the keyring refuses
// one item, the items already changed get their earlier values back (an empty
// secret deletes its item, so a half-done save could otherwise lose the old
// password) and the refused field is returned. Fields marked unreadable are
// left alone; an item whose current value cannot be read is not written,
// since it could not be put back. `Keychain` offers read and save as
// SecretServiceKeychain does; this runs on the keyring worker.
template <class Keychain>
SecretFields storeSecretsAllOrNone(const Keychain& keychain, const QUuid& id, const ConnectionSecrets& secrets)
{
    struct Earlier {
        QString account;
        KeychainRead read;
    };
    std::vector<Earlier> changed;
    const auto putBack = [&] {
        for (auto it = changed.rbegin(); it != changed.rend(); ++it)
            keychain.save(it->read.found() ? it->read.value : QString(), it->account,
                          KeychainAccessibility::afterFirstUnlock);
    };
    for (SecretField field : allSecretFields) {
        if (secrets.unreadable.testFlag(field)) continue;
        const QString account = ConnectionSecrets::account(id, field);
        const QString& value = secrets.value(field);
        KeychainRead before = keychain.read(account);
        if (before.failed()) {
            putBack();
            return field;
        }
        if (before.found() ? before.value == value : value.isEmpty()) continue;
        if (!keychain.save(value, account, KeychainAccessibility::afterFirstUnlock)) {
            putBack();
            return field;
        }
        changed.push_back({account, std::move(before)});
    }
    return {};
}

} // namespace vorel
