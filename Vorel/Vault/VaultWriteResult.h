#pragma once

#include "Vault/VaultItem.h"

#include <QList>
#include <QString>

namespace vorel {

// The answer to a change that involves the keyring: done, or not done with
// the sentence to show. A change that was not done left the vault as it was.
struct VaultWriteResult {
    bool done = false;
    QString message;

    static VaultWriteResult ok() { return {true, {}}; }
    static VaultWriteResult refused(QString sentence) { return {false, std::move(sentence)}; }
};

// The answer to a delete: the entries whose keyring items could not all be
// removed stay listed (so the delete can be tried again) and are named here.
struct VaultDeleteReport {
    QList<VaultItem> kept;
    QString message; // empty when every entry went

    bool allDeleted() const { return kept.isEmpty(); }
};

} // namespace vorel
