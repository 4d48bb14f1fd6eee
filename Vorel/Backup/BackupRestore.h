#pragma once

#include "Backup/BackupPayload.h"

#include <QStringList>

namespace vorel {

class ConnectionStore;
class SecretServiceKeychain;
class VaultStore;

// What an import did.
struct BackupImportReport {
    qsizetype connections = 0;   // records saved
    qsizetype vaultItems = 0;    // entries saved
    qsizetype refused = 0;       // records refused for a port outside 1..65535
    QStringList failedWrites;    // names of connections and entries whose secrets the keyring did not take
    QStringList keptSecrets;     // names of saved connections the backup had no secrets for: theirs were kept
};

// The sentence that tells the user which saved connections kept their own
// secrets because the backup carried none for them.
QString keptSecretsMessage(const QStringList& names);

// Applies an opened backup in two steps, so the keyring is never used on the
// main thread: the secrets the backup carries are stored record by record on
// the keyring worker, then `applyRecords` (on the main thread) saves the
// records. Vault entries come first, then connections; records with an
// existing id are replaced. A connection keeps its gateway password, which
// backups never carry, and a connection the backup has no secrets for keeps
// all of its stored secrets.
class BackupRestore {
public:
    // The payload without the connections whose ports cannot be saved, and
    // their number. The secrets' keys come out as canonical UUID text: a file
    // may write them in either letter case, and a key that names no UUID
    // belongs to no record.
    struct Accepted {
        BackupPayload payload;
        qsizetype refused = 0;
    };
    static Accepted accept(BackupPayload payload);

    // Store the secrets one record of `payload` carries; false when the
    // keyring did not take them. Empty secrets delete a connection's items
    // (all or none of them change), but leave a vault entry's stored secret
    // untouched; a connection without an entry in `secrets` is not touched.
    static bool writeVaultItemSecrets(const SecretServiceKeychain& keychain, const BackupPayload& payload,
                                      const VaultItem& item);
    static bool writeConnectionSecrets(const SecretServiceKeychain& keychain, const BackupPayload& payload,
                                       const SSHConnection& connection);

    // Saves the records through the stores; `vault` may be null, and then the
    // backup's vault part is ignored. Main thread.
    static BackupImportReport applyRecords(const BackupPayload& payload, ConnectionStore& store, VaultStore* vault);
};

} // namespace vorel
