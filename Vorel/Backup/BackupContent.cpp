/*
 * Gathers what goes into a backup: the connections with their secrets from the keyring and, if a
 * vault is given, the chosen vault items with theirs. It is all or nothing: the first secret that
 * can't be read throws a BackupFailure naming its connection or item, and no payload is returned.
 */
#include "Backup/BackupContent.h"

#include "Backup/BackupError.h"
#include "Core/ConnectionSecrets.h"
#include "Core/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QSet>

namespace vorel {

namespace {

[[noreturn]] void connectionUnreadable(const SSHConnection& connection)
{
    throw BackupFailure(QCoreApplication::translate("BackupContent",
        "Couldn't read the saved secrets of \"%1\" from the keyring, so no backup was made. "
        "Unlock the keyring and try again.").arg(connection.title()));
}

[[noreturn]] void vaultItemUnreadable(const VaultItem& item)
{
    throw BackupFailure(QCoreApplication::translate("BackupContent",
        "Couldn't read the vault item \"%1\" from the keyring, so no backup was made. "
        "Unlock the keyring and try again.").arg(item.name));
}

// The secret's text, the empty text when there is none; throws through
// `unreadable` when the item could not be read.
template <typename Fail>
QString readOrFail(const SecretServiceKeychain& keychain, const QString& account, Fail unreadable)
{
    // A failed read and a missing secret must stay apart: treating a locked keyring as empty would
    // make a backup that silently lacks secrets.
    const KeychainRead read = keychain.read(account);
    if (read.failed()) unreadable();
    return read.value;
}

} // namespace

QList<VaultItem> BackupContent::chosenVaultItems(const QList<SSHConnection>& connections, const QList<VaultItem>& vault,
                                                 bool everyEntry)
{
    if (everyEntry) return vault;
    // A set, because several connections may link the same item.
    QSet<QUuid> linked;
    for (const SSHConnection& c : connections) {
        if (c.vaultPasswordId) linked.insert(*c.vaultPasswordId);
        if (c.vaultKeyId) linked.insert(*c.vaultKeyId);
        if (c.onConnectAnswer && c.onConnectAnswer->vaultItem()) linked.insert(*c.onConnectAnswer->vaultItem());
    }
    QList<VaultItem> chosen;
    // Walking the vault instead of the links keeps the vault's order, takes a shared item once and
    // passes over links to items it doesn't hold.
    for (const VaultItem& item : vault)
        if (linked.contains(item.id)) chosen.append(item);
    return chosen;
}

BackupPayload BackupContent::collect(const SecretServiceKeychain& keychain, const QList<SSHConnection>& connections,
                                     const std::optional<QList<VaultItem>>& vault, bool everyEntry)
{
    BackupPayload payload;
    payload.connections = connections;
    for (const SSHConnection& c : connections) {
        const auto fail = [&] { connectionUnreadable(c); };
        const auto carried = [&](SecretField field) {
            return readOrFail(keychain, ConnectionSecrets::account(c.id, field), fail);
        };
        // Every connection gets an entry, even when all three texts are empty.
        payload.secrets.insert(json::uuidString(c.id),
            BackupSecrets{carried(SecretField::password), carried(SecretField::passphrase),
                          carried(SecretField::privateKey)});
    }
    // No vault given, or nothing chosen from it, leaves the payload's vault fields untouched.
    if (!vault) return payload;
    const QList<VaultItem> chosen = chosenVaultItems(connections, *vault, everyEntry);
    if (chosen.isEmpty()) return payload;
    QMap<QString, QString> vaultSecrets;
    QMap<QString, QString> seeds;
    for (const VaultItem& item : chosen) {
        const QString key = json::uuidString(item.id);
        const auto fail = [&] { vaultItemUnreadable(item); };
        // An empty secret is still recorded here, whereas an empty TOTP seed is left out below.
        vaultSecrets.insert(key, readOrFail(keychain, item.secretAccount(), fail));
        if (item.hasTOTP) {
            const QString seed = readOrFail(keychain, item.totpAccount(), fail);
            if (!seed.isEmpty()) seeds.insert(key, seed);
        }
    }
    payload.vaultItems = chosen;
    payload.vaultSecrets = vaultSecrets;
    // Set only when at least one seed was found.
    if (!seeds.isEmpty()) payload.vaultTOTPSecrets = seeds;
    return payload;
}

} // namespace vorel
