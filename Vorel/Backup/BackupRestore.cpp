#include "Backup/BackupRestore.h"

#include "Backup/ImportedPorts.h"
#include "Backup/RecordOnlySecrets.h"
#include "Core/ConnectionSecrets.h"
#include "Core/ConnectionStore.h"
#include "Core/SecretServiceKeychain.h"
#include "Core/SecretsUpdate.h"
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

bool BackupRestore::writeVaultItemSecrets(const SecretServiceKeychain& keychain, const BackupPayload& payload,
                                          const VaultItem& item)
{
    const QString key = json::uuidString(item.id);
    const QString secret = mapValue(payload.vaultSecrets, key);
    const QString seed = mapValue(payload.vaultTOTPSecrets, key);
    bool stored = true;
    if (!secret.isEmpty())
        stored = keychain.save(secret, item.secretAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly);
    if (!seed.isEmpty())
        stored = keychain.save(seed, item.totpAccount(), KeychainAccessibility::whenUnlockedThisDeviceOnly) && stored;
    return stored;
}

bool BackupRestore::writeConnectionSecrets(const SecretServiceKeychain& keychain, const BackupPayload& payload,
                                           const SSHConnection& connection)
{
    const BackupSecrets carried = payload.secrets.value(json::uuidString(connection.id));
    ConnectionSecrets secrets;
    secrets.password = carried.password;
    secrets.passphrase = carried.passphrase;
    secrets.privateKey = carried.privateKey;
    // Left alone, as an unreadable field is: the backup has no gateway password to give.
    secrets.unreadable = SecretField::gatewayPassword;
    return storeSecretsAllOrNone(keychain, connection.id, secrets) == SecretFields();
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
