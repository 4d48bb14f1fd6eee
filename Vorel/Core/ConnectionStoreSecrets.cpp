// The keyring side of ConnectionStore: the four secrets of a connection,
// stored, read and deleted together, and links to vault items.
#include "Core/ConnectionStore.h"

#include "Core/Keychain.h"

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
