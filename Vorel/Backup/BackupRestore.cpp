#include "Backup/BackupRestore.h"

#include "Backup/ImportedPorts.h"
#include "Backup/RecordOnlySecrets.h"
#include "Core/ConnectionSecrets.h"
#include "Core/ConnectionStore.h"
#include "Core/SecretServiceKeychain.h"
#include "Core/SecretsUpdate.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>

namespace vorel {

namespace {

QString mapValue(const std::optional<QMap<QString, QString>>& map, const QString& key)
{
    return map ? map->value(key) : QString();
}

// The map keyed by canonical UUID text. Where a file holds one UUID in two
// spellings, the canonical one wins; a key that is no UUID is dropped.
template <typename Value>
QMap<QString, Value> keyedByUuid(const QMap<QString, Value>& map)
{
    QMap<QString, Value> keyed;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        QUuid id;
        try {
            id = json::decodeUuid(it.key());
        } catch (const JsonDecodeError&) {
            continue;
        }
        const QString canonical = json::uuidString(id);
        if (canonical == it.key() || !keyed.contains(canonical)) keyed.insert(canonical, it.value());
    }
    return keyed;
}

template <typename Value>
void keyByUuid(std::optional<QMap<QString, Value>>& map)
{
    if (map) map = keyedByUuid(*map);
}

} // namespace

QString keptSecretsMessage(const QStringList& names)
{
    return QCoreApplication::translate("BackupRestore", "The backup has no secrets for %1, so their saved secrets were kept.")
        .arg(names.join(QStringLiteral(", ")));
}

BackupRestore::Accepted BackupRestore::accept(BackupPayload payload)
{
    Accepted accepted;
    accepted.refused = payload.connections.removeIf([](const SSHConnection& c) { return !hasImportablePorts(c); });
    payload.secrets = keyedByUuid(payload.secrets);
    keyByUuid(payload.vaultSecrets);
    keyByUuid(payload.vaultTOTPSecrets);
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
    const auto entry = payload.secrets.constFind(json::uuidString(connection.id));
    // Nothing to restore: whatever the keyring holds for it stays.
    if (entry == payload.secrets.cend()) return true;
    const BackupSecrets& carried = *entry;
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
        if (!payload.secrets.contains(json::uuidString(c.id)) && store.connection(c.id))
            report.keptSecrets.append(c.title());
        store.upsert(c, untouched);
        ++report.connections;
    }
    return report;
}

} // namespace vorel
