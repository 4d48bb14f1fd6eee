/*
 * Keeps local copies of remote files and sends edits back to the server. A copy path is handed out
 * first, and follow is called once the file has been fetched; from then on watcher signals reach
 * changed, which waits for a quiet moment, then flush, which uploads on a worker, then uploadDone
 * back on the main thread. followed_ drives this cycle, while serverHolds_ remembers the last
 * state known to be on the server and decides at the end which copies may be deleted.
 */
#include "FileManager/EditCopies.h"

#include "FileManager/LocalNames.h"
#include "FileManager/FileManagerWorkers.h"
#include "FileManager/LocalFileWork.h"
#include "FileManager/SFTPCommanderModel.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"
#include "Sessions/Clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace vorel {

namespace {

// Counted from the latest change, so the several events one save can cause lead to one upload.
constexpr std::chrono::milliseconds savePause{600};

// A folder of ours: made 0700 when missing, and refused when it is a link,
// not a folder, or someone else's.
bool ensurePrivateFolder(const QString& path)
{
    // The result of mkdir is ignored because the folder may exist already; what counts is the
    // check of whatever is there now. lstat does not follow a link, so a link fails the folder
    // test. Any group or other permission is refused: 0755 & 077 is 055, while 0700 gives 0.
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Goes from the top down and stops at the first refusal, since a link or a foreign folder at one
// level would decide where everything below it ends up.
bool ensurePrivatePath(const QString& root, const QStringList& parts)
{
    QString path = root;
    if (!ensurePrivateFolder(path)) return false;
    for (const QString& part : parts) {
        path += u'/' + part;
        if (!ensurePrivateFolder(path)) return false;
    }
    return true;
}

} // namespace

// The random folder name keeps the copies of two models apart. Only the path is settled here;
// copyPath makes the folder when the first copy is asked for.
EditCopies::EditCopies(SFTPCommanderModel& model, const QString& root, Clock& clock)
    : model_(model), folder_(root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces)), clock_(clock)
{
    // The parent of the root is the cache folder itself: made as usual.
    QDir().mkpath(QFileInfo(root).path());
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { changed(path); });
    // This signal names only the folder, so each followed copy in it is treated as possibly
    // changed and flush later drops those with an unchanged signature. The loop walks followed_,
    // so changed must not add or remove entries.
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        for (const auto& [copy, state] : followed_)
            if (QFileInfo(copy).path() == folder) changed(copy);
    });
    if (QCoreApplication* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, this,
                         [this] { removeCopies(localPathBytes(folder_), unsentCopyFolders()); });
}

EditCopies::~EditCopies()
{
    // The worker may run after this object is gone, so it gets the folder and the kept list by
    // value and calls a static function.
    startFileManagerWork(
        [folder = localPathBytes(folder_), kept = unsentCopyFolders()] { removeCopies(folder, kept); });
}

// Goes through serverHolds_ rather than followed_, so that copies no longer followed after stopAll
// are still considered. A copy whose file is gone has an empty signature and gives no reason to
// keep its folder.
std::vector<std::string> EditCopies::unsentCopyFolders() const
{
    std::vector<std::string> folders;
    for (const auto& [copy, held] : serverHolds_) {
        const QString now = signatureOf(copy);
        if (!now.isEmpty() && now != held) folders.push_back(localPathBytes(QFileInfo(copy).path()));
    }
    return folders;
}

void EditCopies::removeCopies(const std::string& folder, const std::vector<std::string>& kept)
{
    // Best effort: this runs at the end, when nothing more can be done about a failure.
    const auto remove = [](const std::string& path) {
        try {
            LocalFileWork::removeTree(path);
        } catch (...) {
        }
    };
    if (kept.empty()) {
        remove(folder);
        return;
    }
    // Something must stay, so the private folder and its edit folder remain: first everything
    // beside "edit" goes, then each edit subfolder not listed. A folder that cannot be opened
    // gives an empty loop.
    const std::string edits = folder + "/edit";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        if (path != edits) remove(path);
    }
    for (const auto& entry : std::filesystem::directory_iterator(edits, error)) {
        const std::string path = entry.path().string();
        // Compared as text, so the kept paths must be spelled as the iterator builds them: the
        // folder, "/edit/" and the key.
        if (std::find(kept.begin(), kept.end(), path) == kept.end()) remove(path);
    }
}

QString EditCopies::copyPath(const char* kind, const std::string& remotePath, const std::string& name)
{
    // Hashing turns a remote path of any length into a folder name of 32 hex digits, so
    // /a/notes.txt and /b/notes.txt get separate folders while both copies keep their file name.
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(remotePath), QCryptographicHash::Sha256).toHex().left(32));
    const QString root = QFileInfo(folder_).path();
    if (!ensurePrivatePath(root, {QFileInfo(folder_).fileName(), QString::fromLatin1(kind), key})) return {};
    return folder_ + u'/' + QString::fromLatin1(kind) + u'/' + key + u'/' + QString::fromStdString(name);
}

QString EditCopies::editCopyPath(const std::string& remotePath, const std::string& name)
{
    return copyPath("edit", remotePath, name);
}

QString EditCopies::previewCopyPath(const std::string& remotePath, const std::string& name)
{
    return copyPath("preview", remotePath, name);
}

// Inode, size and modification time, for example "812:40:1700000000.5". The inode reveals a file
// replaced by a rename even when the size is equal. Empty means the file could not be examined.
QString EditCopies::signatureOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return QStringLiteral("%1:%2:%3.%4")
        .arg(info.st_ino)
        .arg(info.st_size)
        .arg(info.st_mtim.tv_sec)
        .arg(info.st_mtim.tv_nsec);
}

// Erasing the entry is what cancels a scheduled flush, which then finds nothing. An upload already
// running is not stopped. The folder's watch can go too, since each folder serves a single remote
// path.
void EditCopies::forget(const QString& copyPath)
{
    auto found = followed_.find(copyPath);
    if (found == followed_.end()) return;
    watcher_.removePath(copyPath);
    watcher_.removePath(QFileInfo(copyPath).path());
    followed_.erase(found);
}

// Call this only when the fetch is complete: the copy's present signature is recorded as what the
// server holds.
void EditCopies::follow(const QString& copyPath, const std::string& remotePath)
{
    forget(copyPath);
    Followed state;
    state.remotePath = remotePath;
    state.signature = signatureOf(copyPath);
    serverHolds_[copyPath] = state.signature;
    followed_[copyPath] = state;
    watcher_.addPath(QFileInfo(copyPath).path());
    watcher_.addPath(copyPath);
}

void EditCopies::stopAll()
{
    // The watcher prints a warning when asked to remove an empty list.
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    followed_.clear();
}

void EditCopies::changed(const QString& copyPath)
{
    auto found = followed_.find(copyPath);
    if (found == followed_.end()) return;
    // A file that now carries the name (after a save by rename) is watched anew.
    if (QFileInfo::exists(copyPath) && !watcher_.files().contains(copyPath)) watcher_.addPath(copyPath);
    // Only the timer carrying the latest number acts. With changes at 0, 200 and 500 ms, the
    // timers numbered 1 and 2 find 3 and do nothing, and the third flushes at 1100 ms.
    const quint64 generation = ++found->second.generation;
    clock_.schedule(savePause, this, [this, copyPath, generation] {
        auto state = followed_.find(copyPath);
        if (state != followed_.end() && state->second.generation == generation) flush(copyPath);
    });
}

void EditCopies::flush(const QString& copyPath)
{
    auto found = followed_.find(copyPath);
    if (found == followed_.end()) return;
    Followed& state = found->second;
    const QString signature = signatureOf(copyPath);
    if (signature.isEmpty() || signature == state.signature) return; // gone, or nothing new
    if (state.uploading) {
        // The stored signature is left alone, so the flush after the running upload still sees a
        // difference.
        state.again = true;
        return;
    }
    state.uploading = true;
    // Set before the upload starts, so a save made meanwhile compares as new.
    state.signature = signature;
    model_.setBusy(true);
    model_.setStatusText(QStringLiteral("Saving to server…"));
    const std::string local = localPathBytes(copyPath);
    runInBackground<void>(
        this,
        [client = model_.client(), local, remote = state.remotePath] {
            if (!client) throw SFTPError::notConnected();
            SFTPFileOperations(*client).upload(local, remote);
        },
        [this, copyPath, signature](net::Result<void> outcome) { uploadDone(copyPath, signature, outcome.error()); });
}

void EditCopies::uploadDone(const QString& copyPath, const QString& sent, const std::exception_ptr& error)
{
    // Comes before the early return below, so a copy forgotten during its upload does not leave
    // the model busy.
    model_.setBusy(false);
    if (error) {
        model_.setStatusText(userTextOf(error));
    } else {
        model_.setStatusText(QStringLiteral("Saved ") + QFileInfo(copyPath).fileName() + QStringLiteral(" to server"));
        // Records the signature from the start of the upload, not the current one, so a later save
        // still counts as unsent. After a failure the older value stays and the copy is kept at
        // the end.
        serverHolds_[copyPath] = sent;
    }
    auto found = followed_.find(copyPath);
    if (found == followed_.end()) return;
    found->second.uploading = false;
    if (std::exchange(found->second.again, false)) flush(copyPath);
}

} // namespace vorel
