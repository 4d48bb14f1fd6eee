#include "Sessions/RDPSecretsSource.h"

#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vorel {

namespace {

// One thread for every keyring call of the RDP sessions, alive for the
// whole process: the keyring blocks, and the Secret Service client keeps
// per-thread state that must not die with short-lived pool threads.
class KeyringThread {
public:
    static void run(std::function<void()> job)
    {
        static KeyringThread* thread = new KeyringThread;
        {
            std::lock_guard lock(thread->mutex_);
            thread->jobs_.push_back(std::move(job));
        }
        thread->ready_.notify_one();
    }

private:
    KeyringThread()
    {
        std::thread([this] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex_);
                    ready_.wait(lock, [this] { return !jobs_.empty(); });
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        }).detach();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace

void KeyringRDPSecrets::resolve(const SSHConnection& connection, QObject* context,
    std::function<void(const ConnectionSecrets&)> done)
{
    QPointer<QObject> guard(context);
    LinkedSecretSource* vault = vault_;
    KeyringThread::run([connection, vault, guard, done = std::move(done)] {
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
    KeyringThread::run([account, password] {
        keychainSave(password, account, KeychainAccessibility::afterFirstUnlock);
    });
}

} // namespace vorel
