#pragma once

#include "Core/SSHConnection.h"
#include "FileManager/ConflictQueue.h"
#include "FileManager/LocalItem.h"
#include "FileManager/TransferJob.h"
#include "FileManager/TransferWork.h"
#include "SFTP/SFTPItem.h"
#include "SSH/SSHConnectParams.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorel {

class SessionHost;
class Clock;
class EditCopies;
class SFTPClient;
class TransferFeedback;
class TransferGate;

// The state behind one file manager: this computer's files on the left, one
// server's files on the right over an SFTP connection of its own (straight to
// the saved connection's host, separate from any terminal's connection), and
// the transfers between them.
//
// Main thread only, and it never waits there: requests and disk walks run on
// workers and their results come back to the main thread. Operations return
// at once; outcomes show in the published state (the signals below), in
// `statusText` and in `transfers`.
class SFTPCommanderModel : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Case { idle, connecting, ready, failed };
        Case value = Case::idle;
        // The user text of the failure (`failed` only).
        QString message;

        static Phase idle() { return {Case::idle, {}}; }
        static Phase connecting() { return {Case::connecting, {}}; }
        static Phase ready() { return {Case::ready, {}}; }
        static Phase failed(const QString& text) { return {Case::failed, text}; }
        bool is(Case c) const { return value == c; }
        bool operator==(const Phase&) const = default;
    };

    enum class ConflictChoice { replace, replaceAll, skip, skipAll, cancel };

    // A remote file fetched for the preview, or why it was not.
    struct PreviewRequest {
        QString name;
        QString localPath;
        // Set when nothing (or nothing usable) was fetched.
        std::optional<QString> notice;
    };

    // The seams of the model: tests and the application give their own.
    struct Environment {
        // Where delays (the finished job's removal, the editor save's pause) are counted.
        Clock* clock = nullptr;
        WalkLimits walkLimits;
        std::shared_ptr<TransferFeedback> feedback;
        // Opens a local copy for editing (the desktop's editor by default).
        std::function<void(const QString& path)> openEditor;
        // Shows a fetched copy in the preview (the views set it).
        std::function<void(const PreviewRequest&)> showPreview;
        // The connect parameters; by default built from the record and its
        // saved secrets, read through the host's keyring worker.
        std::function<SSHConnectParams(const SSHConnection&)> connectParams;
        // Where private copies (edit and preview) live; the XDG cache by default.
        QString copiesRoot;
    };

    explicit SFTPCommanderModel(const SSHConnection& connection, QObject* parent = nullptr);
    SFTPCommanderModel(const SSHConnection& connection, Environment environment, QObject* parent = nullptr);
    // Closes the connection, stops every job and removes the private copies.
    ~SFTPCommanderModel() override;
    SFTPCommanderModel(const SFTPCommanderModel&) = delete;
    SFTPCommanderModel& operator=(const SFTPCommanderModel&) = delete;

    // Published state.
    const SSHConnection& connection() const { return connection_; }
    const Phase& phase() const { return phase_; }
    // Where saved and linked secrets are read at each connect. Not owned; cleared by the host.
    void setHost(SessionHost* host) { host_ = host; }
    bool isBusy() const { return isBusy_; }
    const std::optional<QString>& statusText() const { return statusText_; }
    const QList<TransferJob>& transfers() const { return transfers_; }
    const std::string& remotePath() const { return remotePath_; }
    const std::vector<SFTPItem>& remoteItems() const { return remoteItems_; }
    const QSet<QUuid>& remoteSelection() const { return remoteSelection_; }
    const QString& localURL() const { return localURL_; }
    const QList<LocalItem>& localItems() const { return localItems_; }
    const QSet<QString>& localSelection() const { return localSelection_; }
    const std::optional<QString>& conflictName() const { return conflicts_.current(); }
    // Tells this model's rows apart from another model's (a drag between windows).
    const QUuid& identity() const { return identity_; }
    // Where fetched preview copies are shown; the views set it.
    void setPreviewHandler(std::function<void(const PreviewRequest&)> handler)
    {
        environment_.showPreview = std::move(handler);
    }
    // The client of the current connection; null until the first connect.
    std::shared_ptr<SFTPClient> client() const { return client_; }

    void setRemoteSelection(const QSet<QUuid>& ids);
    void setLocalSelection(const QSet<QString>& paths);
    // "L:" + path of every selected local row.
    QStringList commanderLocalIDs() const;

    // Connection. connectIfNeeded connects from `idle` and after a failure,
    // never while connecting or ready. A background connect (`mayPrompt`
    // false, the one a session starts by itself) never asks for a password:
    // its failure waits in the phase until Files opens.
    void connectIfNeeded(bool mayPrompt = true);
    void connect(bool mayPrompt = true);
    void disconnect();

    // Listings and navigation.
    void refreshLocal();
    void setLocalURL(const QString& folder); // followed by refreshLocal
    void openRemote(const std::string& path, std::function<void()> then = {});

    // File operations.
    void createRemoteFolder(const QString& name);
    void createRemoteFile(const QString& name);
    void renameRemote(const SFTPItem& item, const QString& name);
    void deleteRemoteSelection();
    void deleteRemoteItem(const SFTPItem& item);
    // `mode` as the permissions sheet gives it (octal 777 at most): the
    // set-user-id, set-group-id and sticky bits of the item are kept.
    void setRemotePermissions(const SFTPItem& item, std::uint32_t mode);
    void createLocalFolder(const QString& name);
    void createLocalFile(const QString& name);
    void renameLocal(const LocalItem& item, const QString& name);
    void deleteLocalSelection();
    void deleteLocalItem(const LocalItem& item);
    void setLocalPermissions(const LocalItem& item, std::uint32_t mode);

    // Editing and preview.
    void openRemoteItem(const SFTPItem& item);
    void previewRemote(const SFTPItem& item);
    void openLocalItem(const LocalItem& item);

    // Transfers.
    void uploadFileURLs(const QList<QUrl>& urls);
    void uploadSelected();
    void upload(const QStringList& localPaths);
    void downloadSelected();
    void downloadAsking(const std::string& remotePath);
    void download(const std::string& remotePath, bool replacing = false);
    QUuid startUpload(const QString& localPath, const std::string& remoteFolder);
    QUuid startDownload(const std::string& remotePath, const QString& localFile, bool replacing = false);
    QUuid startFolderDownload(const SFTPItem& folder, const QString& localFolder, bool replacing = false);
    void cancelTransfer(const QUuid& id);
    void clearFinishedTransfers();

    // Name conflicts and the local copy.
    void askConflict(const QString& name, std::function<void(ConflictChoice)> answer);
    void resolveConflict(ConflictChoice choice);
    using ExistsTest = std::function<void(const QString& name, std::function<void(bool)> answer)>;
    void confirmOverwrites(const QStringList& names, ExistsTest exists,
                           std::function<void(std::optional<QStringList>)> done);
    void copyFileURLs(const QList<QUrl>& urls);
    void copyLocal(const QStringList& localPaths);
    bool localItemExists(const QString& name) const;

Q_SIGNALS:
    void phaseChanged();
    void busyChanged();
    void statusTextChanged();
    void transfersChanged();
    void remoteChanged();
    void remoteSelectionChanged();
    void localChanged();
    void localSelectionChanged();
    void conflictChanged();

private:
    friend class EditCopies;

    void setPhase(const Phase& phase);
    void setBusy(bool busy);
    void setStatusText(std::optional<QString> text);
    void finishConnect(const std::shared_ptr<SFTPClient>& client, quint64 attemptToken,
                       const std::optional<QString>& failure);
    void endAttempt();
    // Watches a connected client: when its connection ends while it is still
    // the current one, the model goes to `failed` ("Connection lost").
    void noticeLoss(const std::shared_ptr<SFTPClient>& client);
    void connectionLost();

    // One remote operation: busy, progress text, the work, listing again, the error kept.
    void runRemoteOperation(const QString& progressText, std::function<void(SFTPClient&)> work);
    void finishLocalOperation(const QString& prefix, const std::exception_ptr& error);

    QUuid addJob(const QString& name, TransferJob::Dir direction);
    void runJob(const QUuid& id, std::function<std::optional<QString>(TransferGate&, const TransferWork::Progress&)> body,
                std::function<void()> refresh);
    void setProgress(const QUuid& id, double fraction);
    void finishJob(const QUuid& id, std::optional<QString> error);
    void dismissFinishedJob(const QUuid& id);
    void downloadInto(const std::string& remotePath, const QString& folder, bool replacing);
    // `local` is the destination's bytes; `folder` the folder holding it, for the refresh.
    QUuid startFileDownload(const std::string& remotePath, const std::string& local, const QString& folder);

    Clock& clock() const;
    void startClient(const SSHConnectParams& params, quint64 token, bool mayPrompt);

    SSHConnection connection_;
    QUuid identity_ = QUuid::createUuid();
    Environment environment_;
    Phase phase_;
    bool isBusy_ = false;
    std::optional<QString> statusText_;
    QList<TransferJob> transfers_;
    std::string remotePath_ = "/";
    std::vector<SFTPItem> remoteItems_;
    QSet<QUuid> remoteSelection_;
    QString localURL_;
    QList<LocalItem> localItems_;
    QSet<QString> localSelection_;

    std::shared_ptr<SFTPClient> client_;
    SessionHost* host_ = nullptr;
    // The token of the connect under way; its password questions carry it.
    std::optional<quint64> attemptToken_;

    QSet<QUuid> cancelledJobs_;
    std::map<QUuid, std::shared_ptr<TransferGate>> gates_;
    ConflictQueue<ConflictChoice> conflicts_;
    std::unique_ptr<EditCopies> edits_;
};

} // namespace vorel
