#include "Backup/BackupRunner.h"

#include "Backup/BackupContent.h"
#include "Backup/BackupError.h"
#include "Backup/BackupSealing.h"
#include "Core/AtomicFileWrite.h"
#include "Core/BoundedFileRead.h"
#include "Core/ConnectionStore.h"
#include "Core/KeyringWorker.h"
#include "Core/PooledWork.h"
#include "Core/QueuedCall.h"
#include "Core/SecretServiceKeychain.h"
#include "SFTP/CancelToken.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <variant>
#include <vector>

namespace vorel {

namespace {

BackupOutcome failedWith(const QString& error)
{
    BackupOutcome outcome;
    outcome.status = BackupOutcome::Status::failed;
    outcome.error = error;
    return outcome;
}

BackupOutcome cancelledOutcome()
{
    BackupOutcome outcome;
    outcome.status = BackupOutcome::Status::cancelled;
    return outcome;
}

// Runs `work` on the shared pool; `done` then runs on the receiver's thread
// with the outcome, unless the receiver is gone by then.
template <typename Work, typename Done>
void runOffMainThread(QObject* receiver, Work work, Done done)
{
    QPointer<QObject> guard(receiver);
    startPooled(*QThreadPool::globalInstance(), [guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        queueOnMainThread(guard.data(), [guard, done = std::move(done), result = std::move(result)]() mutable {
            if (guard) done(std::move(result));
        });
    });
}

// A worker may be let go of from inside one of its own callbacks: the last
// reference is dropped from the event loop instead.
void releaseLater(std::shared_ptr<KeyringWorker> worker)
{
    if (!worker || !QCoreApplication::instance()) return;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [worker = std::move(worker)] {}, Qt::QueuedConnection);
}

std::optional<QString> writeFile(const QString& path, const QByteArray& bytes)
{
    // A backup holds every secret: its owner alone reads it.
    if (auto error = writeFileAtomically(path, bytes, WrittenFileMode::ownerOnly))
        return QCoreApplication::translate("BackupRunner", "Couldn't save the file: %1").arg(*error);
    return std::nullopt;
}

} // namespace

BackupRunner::BackupRunner(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<BackupOutcome>("vorel::BackupOutcome");
}

BackupRunner::~BackupRunner()
{
    // A run still going stops at its next look at the token; its outcome finds no receiver.
    if (m_cancel) m_cancel->cancel();
    releaseLater(std::move(m_keyring));
}

std::shared_ptr<CancelToken> BackupRunner::begin()
{
    m_cancel = std::make_shared<CancelToken>();
    Q_EMIT busyChanged(true);
    return m_cancel;
}

void BackupRunner::end(const BackupOutcome& outcome)
{
    m_cancel.reset();
    Q_EMIT busyChanged(false);
    Q_EMIT finished(outcome);
}

void BackupRunner::cancel()
{
    if (m_cancel) m_cancel->cancel();
}

void BackupRunner::setKeyring(KeyringWorker* keyring)
{
    releaseLater(std::exchange(m_keyring, std::shared_ptr<KeyringWorker>(keyring, [](KeyringWorker*) {})));
}

const std::shared_ptr<KeyringWorker>& BackupRunner::keyring()
{
    if (!m_keyring) m_keyring = std::make_shared<KeyringWorker>();
    return m_keyring;
}

bool BackupRunner::startExport(ExportRequest request)
{
    if (busy()) return false;
    auto token = begin();
    // A failure to read is the text to show; the payload otherwise.
    using Collected = std::variant<BackupPayload, QString>;
    keyring()->perform<Collected>(
        [request](const SecretServiceKeychain& keychain) -> Collected {
            try {
                return BackupContent::collect(keychain, request.connections, request.vault, request.everyVaultEntry);
            } catch (const BackupFailure& failure) {
                return failure.description();
            }
        },
        this,
        [this, token, password = request.password, targetPath = request.targetPath](std::optional<Collected> collected) {
            if (!collected) return end(failedWith(KeyringWorker::noAnswerSentence()));
            if (const QString* error = std::get_if<QString>(&*collected)) return end(failedWith(*error));
            if (token->isCancelled()) return end(cancelledOutcome());
            seal(token, std::get<BackupPayload>(std::move(*collected)), password, targetPath);
        });
    return true;
}

void BackupRunner::seal(std::shared_ptr<CancelToken> token, BackupPayload payload, QString password,
                        QString targetPath)
{
    runOffMainThread(
        this,
        [token, payload = std::move(payload), password = std::move(password),
         targetPath = std::move(targetPath)]() -> BackupOutcome {
            try {
                BackupOutcome outcome;
                outcome.connections = payload.connections.size();
                outcome.vaultItems = payload.vaultItems ? payload.vaultItems->size() : 0;
                QByteArray file = encryptBackup(payload, password, token.get());
                if (token->isCancelled()) return cancelledOutcome();
                if (targetPath.isEmpty())
                    outcome.file = std::move(file);
                else if (auto error = writeFile(targetPath, file))
                    return failedWith(*error);
                return outcome;
            } catch (const BackupCancelled&) {
                return cancelledOutcome();
            } catch (const BackupFailure& failure) {
                return failedWith(failure.description());
            } catch (const std::exception&) {
                // Out of memory, most likely; a library's own words mean nothing to the user.
                return failedWith(QCoreApplication::translate("BackupRunner", "The backup could not be encrypted."));
            }
        },
        [this](BackupOutcome outcome) { end(outcome); });
}

bool BackupRunner::startWrite(QByteArray file, QString targetPath)
{
    if (busy()) return false;
    auto token = begin();
    runOffMainThread(
        this,
        [token, file = std::move(file), targetPath = std::move(targetPath)]() -> BackupOutcome {
            if (token->isCancelled()) return cancelledOutcome();
            if (auto error = writeFile(targetPath, file)) return failedWith(*error);
            return {};
        },
        [this](BackupOutcome outcome) { end(outcome); });
    return true;
}

bool BackupRunner::startImport(QByteArray file, QString password, ConnectionStore* store, VaultStore* vault)
{
    return importWith([file = std::move(file)] { return file; }, std::move(password), store, vault);
}

bool BackupRunner::startImportFromFile(QString path, QString password, ConnectionStore* store, VaultStore* vault)
{
    return importWith(
        [path = std::move(path)] {
            BoundedRead read = readBoundedFile(path, maximumBackupFileBytes);
            if (QByteArray* bytes = std::get_if<QByteArray>(&read)) return std::move(*bytes);
            const BoundedReadRefusal refusal = std::get<BoundedReadRefusal>(read);
            if (refusal.reason == BoundedReadRefusal::Reason::unreadable || refusal.reason == BoundedReadRefusal::Reason::missing)
                throw BackupFailure(refusal.systemDescription);
            // A pipe, a device or a file larger than any backup is not one.
            throw BackupError(BackupError::Case::invalidFile);
        },
        std::move(password), store, vault);
}

namespace {

// Writes an opened backup's secrets one record per keyring request, vault
// entries first, then saves the records and reports. Owned by its own
// callbacks; its requests belong to the store, so the import runs to its end
// even when the runner is gone (its sheet closed).
class SecretsRestore : public std::enable_shared_from_this<SecretsRestore> {
public:
    struct Step {
        QString name;
        std::function<bool(const SecretServiceKeychain&)> write;
    };

    SecretsRestore(std::shared_ptr<KeyringWorker> keyring, ConnectionStore* store, QPointer<VaultStore> vault, BackupOutcome outcome,
                   BackupPayload payload, std::function<void(const BackupOutcome&)> done)
        : m_keyring(std::move(keyring)), m_store(store), m_vault(std::move(vault)), m_outcome(std::move(outcome)),
          m_payload(std::make_shared<const BackupPayload>(std::move(payload))), m_done(std::move(done))
    {
        // Each step holds the payload: a step the deadline gave up on may
        // still run on the worker after the restore has ended.
        if (m_vault && m_payload->vaultItems)
            for (const VaultItem& item : *m_payload->vaultItems)
                m_steps.push_back({item.name, [payload = m_payload, item](const SecretServiceKeychain& keychain) {
                                       return BackupRestore::writeVaultItemSecrets(keychain, *payload, item);
                                   }});
        for (const SSHConnection& connection : m_payload->connections)
            m_steps.push_back({connection.title(), [payload = m_payload, connection](const SecretServiceKeychain& keychain) {
                                   return BackupRestore::writeConnectionSecrets(keychain, *payload, connection);
                               }});
    }

    void next()
    {
        if (m_next == m_steps.size()) return finish();
        const Step& step = m_steps[m_next++];
        auto self = shared_from_this();
        m_keyring->perform<bool>(step.write, m_store, [self, name = step.name](std::optional<bool> stored) {
            if (!stored.value_or(false)) self->m_outcome.import.failedWrites.append(name);
            self->next();
        });
    }

private:
    void finish()
    {
        const BackupImportReport applied = BackupRestore::applyRecords(*m_payload, *m_store, m_vault.data());
        m_outcome.import.connections = m_outcome.connections = applied.connections;
        m_outcome.import.vaultItems = m_outcome.vaultItems = applied.vaultItems;
        m_outcome.import.keptSecrets = applied.keptSecrets;
        m_done(m_outcome);
        releaseLater(std::move(m_keyring));
    }

    std::shared_ptr<KeyringWorker> m_keyring;
    ConnectionStore* m_store;
    QPointer<VaultStore> m_vault;
    BackupOutcome m_outcome;
    std::shared_ptr<const BackupPayload> m_payload;
    std::function<void(const BackupOutcome&)> m_done;
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

} // namespace

bool BackupRunner::importWith(std::function<QByteArray()> read, QString password, ConnectionStore* store,
                              VaultStore* vault)
{
    if (busy() || !store) return false;
    auto token = begin();
    const QPointer<BackupRunner> self(this);
    const QPointer<VaultStore> vaultGuard(vault);
    std::shared_ptr<KeyringWorker> keyring = this->keyring();
    struct Opened {
        BackupOutcome outcome;
        BackupPayload payload;
    };
    // Once the keyring is being written the records must be saved as well, so
    // the completion belongs to the store, not to this runner, which may be
    // gone by then (its sheet closed).
    runOffMainThread(
        store,
        [token, read = std::move(read), password = std::move(password)]() -> Opened {
            try {
                const QByteArray file = read();
                BackupRestore::Accepted accepted = BackupRestore::accept(decryptBackup(file, password, token.get()));
                Opened opened;
                opened.outcome.import.refused = accepted.refused;
                opened.payload = std::move(accepted.payload);
                return opened;
            } catch (const BackupCancelled&) {
                return {cancelledOutcome(), {}};
            } catch (const BackupError& error) {
                return {failedWith(error.description()), {}};
            } catch (const BackupFailure& failure) {
                return {failedWith(failure.description()), {}};
            } catch (const std::exception&) {
                // Whatever else went wrong, such as memory running out, the
                // file could not be opened as a backup; a library's own words
                // mean nothing to the user.
                return {failedWith(BackupError(BackupError::Case::invalidFile).description()), {}};
            }
        },
        [token, store, self, vaultGuard, keyring](Opened opened) mutable {
            const auto finished = [self](const BackupOutcome& outcome) {
                if (self) self->end(outcome);
            };
            // The last point at which a cancel leaves everything as it was.
            if (opened.outcome.succeeded() && token->isCancelled()) opened.outcome = cancelledOutcome();
            if (!opened.outcome.succeeded()) return finished(opened.outcome);
            std::make_shared<SecretsRestore>(keyring, store, vaultGuard, std::move(opened.outcome),
                                             std::move(opened.payload), finished)
                ->next();
        });
    return true;
}

} // namespace vorel
