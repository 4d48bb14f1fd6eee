#include "Backup/BackupRunner.h"

#include "Backup/BackupContent.h"
#include "Backup/BackupError.h"
#include "Backup/BackupSealing.h"
#include "Backup/PrivateFileWriter.h"
#include "Core/ConnectionStore.h"
#include "SFTP/CancelToken.h"
#include "Vault/VaultStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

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
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard) done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

std::optional<QString> writeFile(const QString& path, const QByteArray& bytes)
{
    if (auto error = PrivateFileWriter::write(path, bytes))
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

bool BackupRunner::startExport(ExportRequest request)
{
    if (busy()) return false;
    auto token = begin();
    runOffMainThread(
        this,
        [token, request = std::move(request)]() -> BackupOutcome {
            try {
                const BackupPayload payload = BackupContent::collect(request.connections, request.vault, request.everyVaultEntry);
                BackupOutcome outcome;
                outcome.connections = payload.connections.size();
                outcome.vaultItems = payload.vaultItems ? payload.vaultItems->size() : 0;
                QByteArray file = encryptBackup(payload, request.password, token.get());
                if (token->isCancelled()) return cancelledOutcome();
                if (request.targetPath.isEmpty())
                    outcome.file = std::move(file);
                else if (auto error = writeFile(request.targetPath, file))
                    return failedWith(*error);
                return outcome;
            } catch (const BackupCancelled&) {
                return cancelledOutcome();
            } catch (const BackupFailure& failure) {
                return failedWith(failure.description());
            } catch (const std::exception& e) {
                return failedWith(QString::fromUtf8(e.what()));
            }
        },
        [this](BackupOutcome outcome) { end(outcome); });
    return true;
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
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) throw BackupFailure(file.errorString());
            QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) throw BackupFailure(file.errorString());
            return bytes;
        },
        std::move(password), store, vault);
}

bool BackupRunner::importWith(std::function<QByteArray()> read, QString password, ConnectionStore* store,
                              VaultStore* vault)
{
    if (busy() || !store) return false;
    auto token = begin();
    const QPointer<BackupRunner> self(this);
    const QPointer<VaultStore> vaultGuard(vault);
    const bool withVault = vault != nullptr;
    struct Opened {
        BackupOutcome outcome;
        BackupPayload payload;
    };
    // Once the keyring has been written the records must be saved as well, so
    // the completion belongs to the store, not to this runner, which may be
    // gone by then (its sheet closed).
    runOffMainThread(
        store,
        [token, withVault, read = std::move(read), password = std::move(password)]() -> Opened {
            try {
                const QByteArray file = read();
                BackupRestore::Accepted accepted = BackupRestore::accept(decryptBackup(file, password, token.get()));
                // The last point at which a cancel leaves everything as it was.
                if (token->isCancelled()) return {cancelledOutcome(), {}};
                Opened opened;
                opened.outcome.import.refused = accepted.refused;
                opened.outcome.import.failedWrites = BackupRestore::writeSecrets(accepted.payload, withVault);
                opened.payload = std::move(accepted.payload);
                return opened;
            } catch (const BackupCancelled&) {
                return {cancelledOutcome(), {}};
            } catch (const BackupError& error) {
                return {failedWith(error.description()), {}};
            } catch (const BackupFailure& failure) {
                return {failedWith(failure.description()), {}};
            } catch (const std::exception& e) {
                return {failedWith(QString::fromUtf8(e.what())), {}};
            }
        },
        [store, self, vaultGuard](Opened opened) {
            BackupOutcome outcome = opened.outcome;
            if (outcome.succeeded()) {
                const BackupImportReport applied = BackupRestore::applyRecords(opened.payload, *store, vaultGuard.data());
                outcome.import.connections = outcome.connections = applied.connections;
                outcome.import.vaultItems = outcome.vaultItems = applied.vaultItems;
            }
            if (self) self->end(outcome);
        });
    return true;
}

} // namespace vorel
