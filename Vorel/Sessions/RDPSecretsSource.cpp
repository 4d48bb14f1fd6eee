/*
 * Passes reads and saves of RDP secrets to the keyring worker, and answers a read with empty
 * secrets when there is no worker.
 */
#include "Sessions/RDPSecretsSource.h"

#include "Core/ConnectionSecretsReader.h"
#include "Core/KeyringWorker.h"

namespace vorel {

void KeyringRDPSecrets::resolve(const SSHConnection& connection, QObject* context,
    std::function<void(const ConnectionSecrets&)> done)
{
    // Here done runs before resolve() returns, so a caller must have its own state set before the
    // call.
    if (!worker_) {
        done(ConnectionSecrets{});
        return;
    }
    ConnectionSecretsReader(*worker_, vault_)
        .read({connection}, context, [done = std::move(done)](const ConnectionSecretsReader::Result& result) {
            // One connection was asked for, so its secrets are the first entry.
            done(result.secrets[0]);
        });
}

void KeyringRDPSecrets::savePassword(const QUuid& connectionId, const QString& password)
{
    // Nobody waits for the outcome: a refused save leaves the password to be asked again.
    if (!worker_) return;
    worker_->save(password, ConnectionSecrets::account(connectionId, SecretField::password),
        KeychainAccessibility::afterFirstUnlock, nullptr, [](const KeyringWriteReply&) {});
}

} // namespace vorel
