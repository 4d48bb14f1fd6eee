#include "Backup/BackupRestore.h"

#include "Backup/ImportedPorts.h"
#include "Backup/RecordOnlySecrets.h"
#include "Core/ConnectionSecrets.h"
#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "Vault/VaultStore.h"

namespace vorel {

namespace {

QString mapValue(const std::optional<QMap<QString, QString>>& map, const QString& key)
{
    return map ? map->value(key) : QString();
}

} // namespace

BackupRestore::Accepted BackupRestore::accept(BackupPayload payload)
{
    Accepted accepted;
    accepted.refused = payload.connections.removeIf([](const SSHConnection& c) { return !hasImportablePorts(c); });
    accepted.payload = std::move(payload);
    return accepted;
}

QStringList BackupRestore::writeSecrets(const BackupPayload& payload, bool withVault)
{
    QStringList failed;
    if (withVault && payload.vaultItems) {
        for (const VaultItem& item : *payload.vaultItems) {
            const QString key = json::uuidString(item.id);
            const QString secret = mapValue(payload.vaultSecrets, key);
            const QString seed = mapValue(payload.vaultTOTPSecrets, key);
            bool stored = true;
            if (!secret.isEmpty())
                stored = keychainSave(secret, item.secretAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly);
            if (!seed.isEmpty())
                stored = keychainSave(seed, item.totpAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly) && stored;
            if (!stored) failed.append(item.name);
        }
    }
    for (const SSHConnection& c : payload.connections) {
        const BackupSecrets carried = payload.secrets.value(json::uuidString(c.id));
        ConnectionSecrets secrets;
        secrets.password = carried.password;
        secrets.passphrase = carried.passphrase;
        secrets.privateKey = carried.privateKey;
        // Left alone, as an unreadable field is: the backup has no gateway password to give.
        secrets.unreadable = SecretField::gatewayPassword;
        if (ConnectionStore::storeSecrets(c.id, secrets)) failed.append(c.title());
    }
    return failed;
}

BackupImportReport BackupRestore::applyRecords(const BackupPayload& payload, ConnectionStore& store, VaultStore* vault)
{
    BackupImportReport report;
    if (vault && payload.vaultItems) {
        for (VaultItem item : *payload.vaultItems) {
            // The seed was stored with the secrets; the entry says so.
            if (!mapValue(payload.vaultTOTPSecrets, json::uuidString(item.id)).isEmpty()) item.hasTOTP = true;
            vault->upsert(item, QString(), true);
            ++report.vaultItems;
        }
    }
    // The secrets are already in the keyring: the store only saves the records.
    const ConnectionSecrets untouched = recordOnlySecrets();
    for (const SSHConnection& c : payload.connections) {
        store.upsert(c, untouched);
        ++report.connections;
    }
    return report;
}

} // namespace vorel
