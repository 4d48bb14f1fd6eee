// Transfer jobs: one per uploaded or downloaded item, each on a worker with a
// gate of its own, reported back to the main thread.
#include "FileManager/SFTPCommanderModel.h"

#include "FileManager/LocalNames.h"
#include "FileManager/FileManagerWorkers.h"
#include "FileManager/RemotePath.h"
#include "FileManager/TransferFeedback.h"
#include "FileManager/TransferGate.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"
#include "Sessions/Clock.h"
#include "Settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <chrono>

namespace vorel {

namespace {

// Doubles as a marker: finishJob and dismissFinishedJob compare a job's error with this text to
// tell a cancelled job from a failed one, so a cancelled job has to end with exactly this string.
const QString cancelledText = QStringLiteral("Cancelled");
constexpr std::chrono::milliseconds finishedJobStays{3500};

// A local folder joined with a remote name: the name's bytes become the local
// name as they are, so a name that is not UTF-8 is kept, not replaced.
std::string localChild(const QString& folder, const std::string& name) { return localPathBytes(folder) + '/' + name; }

// Rethrows the stored exception to reach its type, so the pointer must hold one. An SFTPError of
// another kind, or an exception of another type, counts as an ordinary failure and is shown with
// its own text.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SFTPError& failure) {
        return failure.kind() == SFTPError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// Progress from a worker, merged so that the main thread sees at most one
// pending report per job however fast the chunks go.
struct ProgressRelay {
    std::atomic<double> latest{0};
    std::atomic<bool> pending{false};
};

QString namesText(const std::vector<std::string>& names)
{
    QStringList shown;
    for (const auto& name : names) shown << displayText(name);
    return shown.join(QStringLiteral(", "));
}

// For folder uploads, whose report has a single list; the overload below takes the three lists of
// a folder download.
QString skippedText(const std::vector<std::string>& skipped)
{
    return QStringLiteral("Skipped what is not a regular file or folder: ") + namesText(skipped);
}

// One sentence per kind of item a folder download left out; none when it left nothing out.
std::optional<QString> skippedText(const TransferWork::DownloadReport& report)
{
    QStringList sentences;
    if (!report.linksToFolders.empty())
        sentences << QStringLiteral("Skipped links to folders: ") + namesText(report.linksToFolders) + u'.';
    if (!report.brokenLinks.empty())
        sentences << QStringLiteral("Skipped links that lead nowhere: ") + namesText(report.brokenLinks) + u'.';
    if (!report.otherKinds.empty())
        sentences << QStringLiteral("Skipped what is not a regular file or folder: ") + namesText(report.otherKinds) + u'.';
    // No value here lets finishJob treat the download as a plain success; a text keeps the job in
    // the list until it is cleared.
    if (sentences.isEmpty()) return std::nullopt;
    return sentences.join(u' ');
}

} // namespace

// Must run before runJob or finishJob for the same job, since progress, cancel and finish all find
// the row by this id. An id stays valid while other rows are added or removed, which an index or a
// pointer into the list would not.
QUuid SFTPCommanderModel::addJob(const QString& name, TransferJob::Dir direction)
{
    TransferJob job;
    job.id = QUuid::createUuid();
    job.name = name;
    job.direction = direction;
    transfers_.push_back(job);
    Q_EMIT transfersChanged();
    return job.id;
}

// Runs `body` on a worker and brings its outcome back to finishJob. A thrown exception means
// failure or cancel; a returned text means the transfer succeeded with something to tell; no value
// means plain success. `refresh` may be empty and runs after both kinds of success, but not after
// a failure.
void SFTPCommanderModel::runJob(
    const QUuid& id, std::function<std::optional<QString>(TransferGate&, const TransferWork::Progress&)> body,
    std::function<void()> refresh)
{
    // Shared between gates_, where cancelTransfer finds it, and the worker's closure. The body
    // gets a plain reference, so the closure's own share keeps the gate alive even when finishJob
    // has erased the entry in gates_.
    auto gate = std::make_shared<TransferGate>();
    gates_[id] = gate;
    auto relay = std::make_shared<ProgressRelay>();
    QPointer<SFTPCommanderModel> self(this);
    TransferWork::Progress progress = [self, id, relay](double fraction) {
        // The value is stored before the flag is tested. If chunks report 0.1, 0.2 and 0.3 before
        // the main thread gets round to it, the first posts a call, the other two just overwrite
        // `latest`, and that one call shows 0.3.
        relay->latest = fraction;
        if (relay->pending.exchange(true)) return;
        runOnMainThread([self, id, relay] {
            // Cleared before `latest` is read: a value stored after the read then finds the flag
            // down and posts a new call. In the other order, a value stored between the read and
            // the clearing would not be shown until another chunk came.
            relay->pending = false;
            // The posted call can run after the model is gone, hence the check of the QPointer.
            if (self) self->setProgress(id, relay->latest);
        });
    };
    runInBackground<std::optional<QString>>(
        this, [gate, body = std::move(body), progress] { return body(*gate, progress); },
        [this, id, refresh = std::move(refresh)](net::Result<std::optional<QString>> outcome) {
            if (outcome.isFailure()) {
                finishJob(id, isCancellation(outcome.error()) ? cancelledText : userTextOf(outcome.error()));
                return;
            }
            const std::optional<QString> report = outcome.value();
            // The report goes in as the job's error text, so a folder transfer that skipped
            // something keeps its row and raises no notification, yet still refreshes the listing
            // and plays the sound below.
            finishJob(id, report);
            if (refresh) refresh();
            if (AppSettings::transferSounds()) environment_.feedback->playCompleteSound();
        });
}

void SFTPCommanderModel::setProgress(const QUuid& id, double fraction)
{
    for (TransferJob& job : transfers_) {
        if (job.id != id) continue;
        // A report posted earlier may arrive after finishJob has set progress to 1; it must not
        // move a finished bar back.
        if (job.done) return;
        job.progress = fraction;
        Q_EMIT transfersChanged();
        return;
    }
}

// Only asks the job to stop. The row stays unfinished with its interim text until the worker has
// unwound and finishJob writes the final one. An unknown or already finished id has no gate left
// and is ignored.
void SFTPCommanderModel::cancelTransfer(const QUuid& id)
{
    auto gate = gates_.find(id);
    // A job that has put its result in place has ended; nothing to stop.
    if (gate == gates_.end() || !gate->second->cancel()) return;
    cancelledJobs_.insert(id);
    for (TransferJob& job : transfers_) {
        if (job.id == id && !job.done) {
            job.error = QStringLiteral("Cancelling…");
            Q_EMIT transfersChanged();
        }
    }
}

// The one place where a job ends. It also serves jobs refused before runJob, which have no gate;
// erasing a missing key does nothing. `error` is empty on success, otherwise the text the row is
// to show.
void SFTPCommanderModel::finishJob(const QUuid& id, std::optional<QString> error)
{
    cancelledJobs_.remove(id);
    gates_.erase(id);
    for (TransferJob& job : transfers_) {
        if (job.id != id) continue;
        job.progress = 1;
        job.done = true;
        job.error = error;
        Q_EMIT transfersChanged();
        // Neither a failure nor a success with a skipped-items text notifies; both remain readable
        // in the list.
        if (!error && !environment_.feedback->isApplicationActive())
            environment_.feedback->notify(
                job.direction == TransferJob::Dir::up ? QStringLiteral("Upload complete") : QStringLiteral("Download complete"),
                job.name);
        break;
    }
    // Successful and cancelled rows leave by themselves after 3500 ms. Other texts stay until
    // clearFinishedTransfers, so that the user can read them.
    if (!error || *error == cancelledText)
        clock().schedule(finishedJobStays, this, [this, id] { dismissFinishedJob(id); });
}

void SFTPCommanderModel::dismissFinishedJob(const QUuid& id)
{
    // The row may already have been cleared by hand when the timer fires. Then nothing matches,
    // the count is 0 and no signal goes out.
    const auto removed = transfers_.removeIf([&](const TransferJob& job) {
        return job.id == id && (!job.error || *job.error == cancelledText);
    });
    if (removed) Q_EMIT transfersChanged();
}

void SFTPCommanderModel::clearFinishedTransfers()
{
    if (transfers_.removeIf([](const TransferJob& job) { return job.done; })) Q_EMIT transfersChanged();
}

// Everything the worker needs is copied into locals here, on the calling thread, so the body
// captures values and does not touch the model while the user browses on or reconnects.
QUuid SFTPCommanderModel::startUpload(const QString& givenPath, const std::string& remoteFolder)
{
    // "/x/a/" names the folder a: without the clean-up its name would be empty
    // and its contents would land in the remote folder itself.
    const QString localPath = QDir::cleanPath(givenPath);
    const QFileInfo info(localPath);
    const bool isFolder = info.isDir();
    const QUuid id = addJob(info.fileName(), TransferJob::Dir::up);
    const std::string local = localPathBytes(localPath);
    const std::string host = connection_.host.toStdString();
    auto client = client_;
    const WalkLimits limits = environment_.walkLimits;
    // Used for a single file only. A folder job gets remoteFolder itself, and uploadFolder appends
    // the folder's name.
    const std::string remoteFile = joinRemotePath(remoteFolder, localPathBytes(info.fileName()));
    auto body = [=](TransferGate& gate, const TransferWork::Progress& progress) -> std::optional<QString> {
        if (isFolder) {
            const auto report = TransferWork::uploadFolder(client, host, local, remoteFolder, gate, limits, progress);
            if (!report.skipped.empty()) return skippedText(report.skipped);
            return std::nullopt;
        }
        TransferWork::uploadFile(client, host, local, remoteFile, gate, progress);
        return std::nullopt;
    };
    runJob(id, std::move(body), [this, remoteFolder] {
        // Reloads only if the destination is still the folder on show; otherwise the user would
        // lose the listing they moved to.
        if (remoteFolder == remotePath_) openRemote(remotePath_);
    });
    return id;
}

QUuid SFTPCommanderModel::startDownload(const std::string& remotePath, const QString& localFile, bool replacing)
{
    Q_UNUSED(replacing); // a file download always replaces only once complete
    // The parent folder goes along in absolute form because the refresh compares it with the shown
    // folder made absolute the same way.
    return startFileDownload(remotePath, localPathBytes(localFile), QFileInfo(localFile).absolutePath());
}

QUuid SFTPCommanderModel::startFileDownload(const std::string& remotePath, const std::string& local,
                                            const QString& folder)
{
    // The row shows a readable form of the remote name, while the transfer itself works on the
    // untouched bytes of remotePath and `local`.
    const QUuid id = addJob(displayText(remoteLastComponent(remotePath)), TransferJob::Dir::down);
    auto client = client_;
    runJob(
        id,
        [=](TransferGate& gate, const TransferWork::Progress& progress) -> std::optional<QString> {
            TransferWork::downloadFile(client, remotePath, local, gate, progress);
            return std::nullopt;
        },
        [this, folder] {
            if (folder == QFileInfo(localURL_).absoluteFilePath()) refreshLocal();
        });
    return id;
}

QUuid SFTPCommanderModel::startFolderDownload(const SFTPItem& item, const QString& localFolder, bool replacing)
{
    const QUuid id = addJob(item.displayName(), TransferJob::Dir::down);
    // The name comes from the server and becomes part of a local path, so it is checked before
    // localChild joins it. The row is added first so that the refusal appears in the list as a
    // finished job with its reason.
    if (!isSafeEntryName(item.name)) {
        finishJob(id, unusableLocalNameText(item.name));
        return id;
    }
    auto client = client_;
    const std::string remote = item.path();
    // The item's own name is appended: downloading "docs" into "/home/u" gives "/home/u/docs" as
    // the folder to create or replace.
    const std::string local = localChild(localFolder, item.name);
    const WalkLimits limits = environment_.walkLimits;
    runJob(
        id,
        [=](TransferGate& gate, const TransferWork::Progress& progress) -> std::optional<QString> {
            return skippedText(TransferWork::downloadFolder(client, remote, local, replacing, gate, limits, progress));
        },
        [this, folder = QFileInfo(localFolder).absoluteFilePath()] {
            if (folder == QFileInfo(localURL_).absoluteFilePath()) refreshLocal();
        });
    return id;
}

void SFTPCommanderModel::uploadFileURLs(const QList<QUrl>& urls)
{
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths << url.toLocalFile();
    // URLs that are not local files are dropped; if nothing remains, no question is asked and no
    // job starts.
    if (!paths.isEmpty()) upload(paths);
}

void SFTPCommanderModel::uploadSelected()
{
    QList<QUrl> urls;
    for (const LocalItem& item : localItems_)
        if (localSelection_.contains(item.path)) urls << item.url();
    uploadFileURLs(urls);
}

void SFTPCommanderModel::upload(const QStringList& localPaths)
{
    // The destination is the folder shown now: answering questions while
    // browsing elsewhere never sends the files somewhere nobody was asked about.
    const std::string folder = remotePath_;
    QStringList names;
    // Cleaned the same way as in the loop below, because the names kept by the user are matched
    // against these by text.
    for (const QString& path : localPaths) names << QFileInfo(QDir::cleanPath(path)).fileName();
    auto client = client_;
    ExistsTest exists = [this, client, folder](const QString& name, std::function<void(bool)> answer) {
        // Asked of the server when the question comes up, hidden names too.
        runInBackground<bool>(
            this,
            [client, path = joinRemotePath(folder, name.toStdString())] {
                // Thrown on the worker, this arrives below as a failed outcome and so leads to a
                // question like any other failure.
                if (!client) throw SFTPError::notConnected();
                return SFTPFileOperations(*client).exists(path);
            },
            [answer = std::move(answer)](net::Result<bool> outcome) {
                // Unknown counts as existing: the user is asked rather than a file lost.
                answer(outcome.isFailure() || outcome.value());
            });
    };
    confirmOverwrites(names, std::move(exists), [this, localPaths, folder](std::optional<QStringList> kept) {
        // No value means the whole upload was called off; a list, even an empty one, names what
        // may go ahead.
        if (!kept) return;
        for (const QString& path : localPaths)
            if (kept->contains(QFileInfo(QDir::cleanPath(path)).fileName())) startUpload(path, folder);
    });
}

void SFTPCommanderModel::downloadSelected()
{
    for (const SFTPItem& item : remoteItems_)
        if (remoteSelection_.contains(item.id)) downloadAsking(item.path());
}

void SFTPCommanderModel::downloadAsking(const std::string& remotePath)
{
    const std::string name = remoteLastComponent(remotePath);
    // Copied now, since the question below can be answered after the user has moved to another
    // local folder.
    const QString folder = localURL_;
    if (!isSafeEntryName(name)) {
        setStatusText(unusableLocalNameText(name));
        return;
    }
    struct stat info {};
    // lstat looks at the entry itself, so a link whose target is missing still counts as a name in
    // use and leads to the question.
    if (::lstat(localChild(folder, name).c_str(), &info) != 0) {
        downloadInto(remotePath, folder, false);
        return;
    }
    askConflict(displayText(name), [this, remotePath, folder](ConflictChoice choice) {
        // Any other choice leaves this item alone; the remaining selected items have calls of
        // their own.
        if (choice != ConflictChoice::replace && choice != ConflictChoice::replaceAll) return;
        // The folder fixed when the question was asked, not the one shown now.
        downloadInto(remotePath, folder, true);
    });
}

void SFTPCommanderModel::download(const std::string& remotePath, bool replacing)
{
    downloadInto(remotePath, localURL_, replacing);
}

// Common end of asked and direct downloads. The shown remote listing tells whether the path is a
// folder; a path not found in it is handled as a file.
void SFTPCommanderModel::downloadInto(const std::string& remotePath, const QString& folder, bool replacing)
{
    for (const SFTPItem& item : remoteItems_) {
        if (item.path() != remotePath) continue;
        if (item.isDirectory) {
            startFolderDownload(item, folder, replacing);
            return;
        }
        break;
    }
    const std::string name = remoteLastComponent(remotePath);
    // Repeated here because download() arrives without passing downloadAsking. The refusal becomes
    // a finished job in the list instead of a status text.
    if (!isSafeEntryName(name)) {
        const QUuid id = addJob(displayText(name), TransferJob::Dir::down);
        finishJob(id, unusableLocalNameText(name));
        return;
    }
    Q_UNUSED(replacing); // a file download always replaces only once complete
    startFileDownload(remotePath, localChild(folder, name), QFileInfo(folder).absoluteFilePath());
}

} // namespace vorel
