#pragma once

#include "Backup/BackupPayload.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vorel {

class SecretServiceKeychain;

// Builds what an export seals from plain copies of the stores' lists and the
// keyring. Blocks on the keychain it is given: run it on the keyring worker.
class BackupContent {
public:
    // The vault entries an export carries, in the vault's order: all of them
    // with `everyEntry`, else those a connection links (its vault password,
    // vault key, or vault on-connect answer).
    static QList<VaultItem> chosenVaultItems(const QList<SSHConnection>& connections, const QList<VaultItem>& vault,
                                             bool everyEntry);

    // The payload for the connections and, when `vault` is given, the chosen
    // entries. A secret that exists but cannot be read (locked keyring,
    // denied access) fails the whole export with a BackupFailure naming the
    // connection or entry: an export must never quietly carry an empty
    // secret that a later restore would turn into a deleted one.
    static BackupPayload collect(const SecretServiceKeychain& keychain, const QList<SSHConnection>& connections,
                                 const std::optional<QList<VaultItem>>& vault, bool everyEntry);
};

} // namespace vorel
