/*
 * Gathers the keyring accounts of all requested connections into one batch, then sorts the reply
 * back into one set of secrets per connection. Own items are filled in first and linked vault
 * items laid over them, so a link wins only when its secret was found.
 */
#include "Core/ConnectionSecretsReader.h"

#include "Core/LinkedSecretSource.h"

namespace vorel {

namespace {

struct Link {
    std::optional<QUuid> itemId;
    SecretField field;
};

// A vault item can stand in for the password or the private key only; the passphrase and gateway
// password have no link.
std::array<Link, 2> linksOf(const SSHConnection& connection)
{
    return {Link{connection.vaultPasswordId, SecretField::password},
            Link{connection.vaultKeyId, SecretField::privateKey}};
}

} // namespace

QStringList ConnectionSecretsReader::ownAccounts(const QUuid& connectionId)
{
    QStringList accounts;
    for (SecretField field : allSecretFields) accounts.append(ConnectionSecrets::account(connectionId, field));
    return accounts;
}

ConnectionSecrets ConnectionSecretsReader::ownSecrets(const QUuid& connectionId, const KeyringBatchReply& reply)
{
    ConnectionSecrets secrets;
    for (SecretField field : allSecretFields) {
        const KeychainRead read = reply.value(ConnectionSecrets::account(connectionId, field));
        // A missing item is neither found nor failed: its text stays empty and its field unmarked,
        // which tells "no secret" from "could not read".
        if (read.found())
            secrets.value(field) = read.value;
        else if (read.failed())
            secrets.unreadable |= field;
    }
    return secrets;
}

void ConnectionSecretsReader::read(const std::vector<SSHConnection>& connections, QObject* context,
                                   std::function<void(const Result&)> done) const
{
    QStringList accounts;
    for (const SSHConnection& connection : connections) {
        accounts += ownAccounts(connection.id);
        if (!m_linked) continue;
        for (const Link& link : linksOf(connection))
            if (link.itemId) accounts.append(m_linked->secretAccount(*link.itemId));
    }
    // Several connections may link to the same vault item; its account is then asked for once and
    // the reply is looked up for each of them.
    accounts.removeDuplicates();
    // The callback holds copies and no reference to this reader, which may be gone by then. The
    // linked source itself must still exist when the reply comes.
    LinkedSecretSource* linked = m_linked;
    m_worker.readAll(accounts, context, [connections, linked, done = std::move(done)](const KeyringBatchReply& reply) {
        Result result;
        result.timedOut = reply.timedOut;
        for (const SSHConnection& connection : connections) {
            ConnectionSecrets secrets = ownSecrets(connection.id, reply);
            for (const Link& link : linksOf(connection)) {
                if (!link.itemId || !linked) continue;
                const KeychainRead read = reply.value(linked->secretAccount(*link.itemId));
                if (!read.found()) continue; // the connection's own secret stands
                secrets.value(link.field) = read.value;
                // The field now has a usable text, so a failed read of the connection's own item
                // no longer counts. With password and passphrase marked (1 | 2), a found linked
                // password leaves only passphrase (2).
                secrets.unreadable &= ~SecretFields(link.field);
                linked->noteSecretUsed(*link.itemId);
            }
            result.secrets.push_back(std::move(secrets));
        }
        done(result);
    });
}

void ConnectionSecretsReader::readLinked(const QUuid& itemId, QObject* context,
                                         std::function<void(const KeyringReadReply&)> done) const
{
    // Without a vault the callback runs at once, before this method returns, and gets a default
    // reply.
    if (!m_linked) {
        done(KeyringReadReply{});
        return;
    }
    LinkedSecretSource* linked = m_linked;
    m_worker.read(linked->secretAccount(itemId), context, [linked, itemId, done = std::move(done)](const KeyringReadReply& reply) {
        if (reply.read.found()) linked->noteSecretUsed(itemId);
        done(reply);
    });
}

} // namespace vorel
