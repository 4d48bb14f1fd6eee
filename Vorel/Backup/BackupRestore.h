#pragma once

#include "Backup/BackupPayload.h"

#include <QStringList>

namespace vorel {

class ConnectionStore;
class VaultStore;

// What an import did.
struct BackupImportReport {
    qsizetype connections = 0;   // records saved
    qsizetype vaultItems = 0;    // entries saved
    qsizetype refused = 0;       // records refused for a port outside 1..65535
    QStringList failedWrites;    // names of connections and entries whose secrets the keyring did not take
};

// Applies an opened backup in two steps, so the keyring is never used on the
// main thread: `writeSecrets` (on a worker) stores every secret the backup
// carries, then `applyRecords` (on the main thread) saves the records. Vault
// entries come first, then connections; records with an existing id are
// replaced. A connection keeps its gateway password, which backups never
// carry.
class BackupRestore {
public:
    // The payload without the connections whose ports cannot be saved, and
    // their number.
    struct Accepted {
        BackupPayload payload;
        qsizetype refused = 0;
    };
    static Accepted accept(BackupPayload payload);

    // Stores the secrets of `payload` (vault ones only with `withVault`) and
    // returns the names of the records whose items could not be written.
    // Empty secrets delete a connection's items, but leave a vault entry's
    // stored secret untouched.
    static QStringList writeSecrets(const BackupPayload& payload, bool withVault);

    // Saves the records through the stores; `vault` may be null, and then the
    // backup's vault part is ignored. Main thread.
    static BackupImportReport applyRecords(const BackupPayload& payload, ConnectionStore& store, VaultStore* vault);
};

} // namespace vorel
