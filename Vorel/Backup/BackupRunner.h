#pragma once

#include "Backup/BackupRestore.h"
#include "Core/SSHConnection.h"
#include "Vault/VaultItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

class CancelToken;
class ConnectionStore;
class KeyringWorker;
class VaultStore;

// How a backup run ended.
struct BackupOutcome {
    enum class Status { succeeded, failed, cancelled };
    Status status = Status::succeeded;
    QString error;               // the text to show when failed
    qsizetype connections = 0;   // exported, or imported
    qsizetype vaultItems = 0;
    BackupImportReport import;   // an import's details
    QByteArray file;             // an export's bytes when it had no target path

    bool succeeded() const { return status == Status::succeeded; }
};

// Runs one backup export or import at a time off the main thread, and the
// outcome comes back by queued call. Lives on the main thread.
//
// The keyring reads and writes go through the keyring worker, as every
// keyring call does; the key derivation, sealing and file work run on the
// shared thread pool instead, since they take seconds of processor time and
// would hold up every other keyring request (an opening session's secrets)
// queued behind them. An export reads its secrets in one request; an import
// writes them one record per request, each under the worker's deadline, and
// a record the keyring did not take in time is reported as not written.
//
// Cancelling stops a run that has not yet written anything (no file is
// written, nothing is applied) and it then ends as cancelled. Once an import
// has begun to write the keyring it runs to its end, so a backup is never
// half applied.
class BackupRunner : public QObject {
    Q_OBJECT
public:
    struct ExportRequest {
        QList<SSHConnection> connections;
        std::optional<QList<VaultItem>> vault;   // the vault's entries; none leaves the vault out
        bool everyVaultEntry = false;
        QString password;
        QString targetPath;                      // empty: the bytes come back in the outcome
    };

    explicit BackupRunner(QObject* parent = nullptr);
    ~BackupRunner() override;

    // The application's keyring worker, which must outlive every store the
    // runner is given. Without one the runner makes its own at first use,
    // kept until the last import that uses it has ended.
    void setKeyring(KeyringWorker* keyring);

    bool busy() const { return m_cancel != nullptr; }
    // Each returns false, and does nothing, while a run is busy.
    bool startExport(ExportRequest request);
    bool startImport(QByteArray file, QString password, ConnectionStore* store, VaultStore* vault);
    // The same for a file that is read on the worker; a file that cannot be
    // read fails with the system's description.
    bool startImportFromFile(QString path, QString password, ConnectionStore* store, VaultStore* vault);
    // Writes bytes made earlier (an export without target path).
    bool startWrite(QByteArray file, QString targetPath);
    void cancel();

Q_SIGNALS:
    void busyChanged(bool busy);
    void finished(const vorel::BackupOutcome& outcome);

private:
    std::shared_ptr<CancelToken> begin();
    void end(const BackupOutcome& outcome);
    bool importWith(std::function<QByteArray()> read, QString password, ConnectionStore* store, VaultStore* vault);
    void seal(std::shared_ptr<CancelToken> token, BackupPayload payload, QString password, QString targetPath);
    const std::shared_ptr<KeyringWorker>& keyring();

    std::shared_ptr<CancelToken> m_cancel;
    std::shared_ptr<KeyringWorker> m_keyring;
};

} // namespace vorel
