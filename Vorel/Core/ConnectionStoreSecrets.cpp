// The keyring side of ConnectionStore: the four secrets of a connection,
// stored, read and deleted together, and their resolution through the vault.
#include "Core/ConnectionStore.h"

#include "Core/Keychain.h"
#include "Core/LinkedSecretSource.h"

namespace vorel {

SecretFields ConnectionStore::storeSecrets(const QUuid& id, const ConnectionSecrets& secrets)
{
    SecretFields failed;
    for (SecretField field : allSecretFields) {
        // A secret that could not be read is unknown, not empty: its item stays as it is.
        if (secrets.unreadable.testFlag(field)) continue;
        if (!keychainSave(secrets.value(field), ConnectionSecrets::account(id, field),
                          KeychainAccessibility::afterFirstUnlock))
            failed |= field;
    }
    return failed;
}

ConnectionSecrets ConnectionStore::loadSecrets(const QUuid& id)
{
    ConnectionSecrets secrets;
    for (SecretField field : allSecretFields) {
        const KeychainRead read = keychainRead(ConnectionSecrets::account(id, field));
        if (read.found())
            secrets.value(field) = read.value;
        else if (read.failed())
            secrets.unreadable |= field;
    }
    return secrets;
}

SecretFields ConnectionStore::deleteSecrets(const QUuid& id)
{
    SecretFields failed;
    for (SecretField field : allSecretFields)
        if (!keychainDelete(ConnectionSecrets::account(id, field))) failed |= field;
    return failed;
}

ConnectionSecrets ConnectionStore::resolvedSecrets(const SSHConnection& connection, LinkedSecretSource* vault)
{
    ConnectionSecrets secrets = loadSecrets(connection.id);
    auto fromVault = [&](const std::optional<QUuid>& itemId, SecretField field) {
        if (!itemId || !vault) return;
        const KeychainRead read = vault->readSecret(*itemId);
        if (!read.found()) return; // falls back to the connection's own secret
        secrets.value(field) = read.value;
        secrets.unreadable &= ~SecretFields(field);
    };
    fromVault(connection.vaultPasswordId, SecretField::password);
    fromVault(connection.vaultKeyId, SecretField::privateKey);
    return secrets;
}

void ConnectionStore::linkVaultItem(const QUuid& vaultItemId, const QUuid& connectionId, bool useAsKey)
{
    SSHConnection* record = find(connectionId);
    if (!record) return;
    if (useAsKey) {
        record->vaultKeyId = vaultItemId;
        record->authType = SSHAuthType::privateKey;
    } else {
        record->vaultPasswordId = vaultItemId;
        record->authType = SSHAuthType::password;
    }
    save();
}

} // namespace vorel
