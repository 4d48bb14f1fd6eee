#include "Sessions/RDPSecretsSource.h"

#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vorel {

void KeyringRDPSecrets::resolve(const SSHConnection& connection, QObject* context,
    std::function<void(const ConnectionSecrets&)> done)
{
    QPointer<QObject> guard(context);
    VaultStore* vault = vault_;
    (void)QtConcurrent::run([connection, vault, guard, done = std::move(done)] {
        const ConnectionSecrets secrets = ConnectionStore::resolvedSecrets(connection, vault);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, secrets] {
                if (guard) done(secrets);
            },
            Qt::QueuedConnection);
    });
}

void KeyringRDPSecrets::savePassword(const QUuid& connectionId, const QString& password)
{
    const QString account = ConnectionSecrets::account(connectionId, SecretField::password);
    (void)QtConcurrent::run([account, password] {
        keychainSave(password, account, KeychainAccessibility::afterFirstUnlock);
    });
}

} // namespace vorel
