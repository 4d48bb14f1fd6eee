// The single-item operations of the file manager, on the server and here.
#include "FileManager/SFTPCommanderModel.h"

#include "FileManager/LocalNames.h"
#include "FileManager/FileManagerWorkers.h"
#include "FileManager/LocalFileWork.h"
#include "FileManager/RemotePath.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorel {

namespace {

// Octal: the set-user-id, set-group-id and sticky bits, just above the nine rwx bits of 0777.
constexpr std::uint32_t specialBits = 07000;

// Reads errno, so it has to come straight after the failed call, before anything else can change
// it.
[[noreturn]] void throwErrno() { throw std::system_error(errno, std::generic_category()); }

} // namespace

// Runs work on a worker with the client current at the call, then lists the remote folder again
// whether or not it succeeded. work must carry copies of what it needs, because the main thread
// may change the model meanwhile.
void SFTPCommanderModel::runRemoteOperation(const QString& progressText, std::function<void(SFTPClient&)> work)
{
    setBusy(true);
    setStatusText(progressText);
    runInBackground<void>(
        this,
        [client = client_, work = std::move(work)] {
            // Without a connection the throw becomes a failed outcome, so it is reported the same
            // way as an error from the server.
            if (!client) throw SFTPError::notConnected();
            work(*client);
        },
        [this](net::Result<void> outcome) {
            setBusy(false);
            const std::exception_ptr error = outcome.error();
            // openRemote writes its own status text, so the error is set only in the callback that
            // runs after the listing; set earlier, it would be overwritten. The folder listed is
            // the one shown now, which may differ from the one the work began in.
            openRemote(remotePath_, [this, error] {
                if (error) setStatusText(userTextOf(error));
            });
        });
}

void SFTPCommanderModel::createRemoteFolder(const QString& name)
{
    const QString trimmed = trimmedTypedName(name);
    if (trimmed.isEmpty()) return;
    // Joined before the worker starts, so moving to another folder meanwhile does not change where
    // the item is created.
    const std::string path = joinRemotePath(remotePath_, trimmed.toStdString());
    runRemoteOperation(QStringLiteral("Creating folder…"), [path](SFTPClient& client) { SFTPFileOperations(client).mkdir(path); });
}

void SFTPCommanderModel::createRemoteFile(const QString& name)
{
    const QString trimmed = trimmedTypedName(name);
    if (trimmed.isEmpty()) return;
    const std::string path = joinRemotePath(remotePath_, trimmed.toStdString());
    // Opened without truncating: a file that exists keeps its contents.
    runRemoteOperation(QStringLiteral("Creating file…"), [path](SFTPClient& client) { SFTPFileOperations(client).createFile(path); });
}

void SFTPCommanderModel::renameRemote(const SFTPItem& item, const QString& name)
{
    const QString trimmed = trimmedTypedName(name);
    // The prompt starts with the name as shown: left as it was, it names the
    // same file even when the server's bytes are not UTF-8.
    if (trimmed.isEmpty() || trimmed == item.displayName()) return;
    const std::string from = item.path();
    // Built from the item's own parent rather than remotePath_, so the rename stays in the item's
    // folder whatever the pane shows.
    const std::string to = joinRemotePath(item.parentPath, trimmed.toStdString());
    runRemoteOperation(QStringLiteral("Renaming…"), [from, to](SFTPClient& client) { SFTPFileOperations(client).rename(from, to); });
}

void SFTPCommanderModel::deleteRemoteSelection()
{
    // Copies of the items, since a new listing replaces remoteItems_ while the worker is still
    // deleting.
    std::vector<SFTPItem> selected;
    for (const SFTPItem& item : remoteItems_)
        if (remoteSelection_.contains(item.id)) selected.push_back(item);
    if (selected.empty()) return;
    runRemoteOperation(QStringLiteral("Deleting…"), [selected](SFTPClient& client) {
        SFTPFileOperations files(client);
        // The first error ends the loop: items before it stay deleted, those after it are not
        // tried, and the new listing shows what is left.
        for (const SFTPItem& item : selected) item.isDirectory ? files.rmdir(item.path()) : files.remove(item.path());
    });
}

void SFTPCommanderModel::deleteRemoteItem(const SFTPItem& item)
{
    runRemoteOperation(QStringLiteral("Deleting ") + item.displayName() + QChar(0x2026),
                       [item](SFTPClient& client) {
                           SFTPFileOperations files(client);
                           item.isDirectory ? files.rmdir(item.path()) : files.remove(item.path());
                       });
}

void SFTPCommanderModel::setRemotePermissions(const SFTPItem& item, std::uint32_t mode)
{
    // The sheet shows and returns the rwx bits only; the special bits come
    // from the item as the server has it now, so changing "rwx" never drops them.
    const std::string path = item.path();
    runRemoteOperation(QStringLiteral("Updating permissions…"), [path, mode](SFTPClient& client) {
        SFTPFileOperations files(client);
        // With 04755 on the server and a mode of 0700, the result is 0700 | 04000 = 04700. When
        // the server reports no permissions, 0 stands in and only the rwx bits are sent.
        const auto current = files.stat(path).permissions.value_or(0);
        files.setPermissions(path, (mode & 0777) | (current & specialBits));
    });
}

// Common end of the local operations. Success clears the status, so an older error does not
// linger, and the folder is read again in both cases because a failed delete may have removed part
// of its items.
void SFTPCommanderModel::finishLocalOperation(const QString& prefix, const std::exception_ptr& error)
{
    if (error)
        setStatusText(prefix + QStringLiteral(": ") + userTextOf(error));
    else
        setStatusText(std::nullopt);
    refreshLocal();
}

void SFTPCommanderModel::createLocalFolder(const QString& name)
{
    const QString trimmed = trimmedTypedName(name);
    if (trimmed.isEmpty()) return;
    std::exception_ptr error;
    // The umask narrows 0777. A name already in use makes mkdir fail, and that is shown as the
    // error.
    if (::mkdir(QFile::encodeName(localURL_ + u'/' + trimmed).constData(), 0777) != 0)
        error = std::make_exception_ptr(std::system_error(errno, std::generic_category()));
    finishLocalOperation(QStringLiteral("Couldn't create folder"), error);
}

void SFTPCommanderModel::createLocalFile(const QString& name)
{
    const QString trimmed = trimmedTypedName(name);
    if (trimmed.isEmpty()) return;
    // O_NONBLOCK matters when the name belongs to a FIFO: opening one for writing with no reader
    // then fails at once instead of blocking the main thread. O_NOFOLLOW makes a link at that name
    // an error.
    std::exception_ptr error;
    // Created when missing, never truncated, and never through a link.
    const int fd = ::open(QFile::encodeName(localURL_ + u'/' + trimmed).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0)
        error = std::make_exception_ptr(std::system_error(errno, std::generic_category()));
    else
        ::close(fd);
    finishLocalOperation(QStringLiteral("Couldn't create file"), error);
}

void SFTPCommanderModel::renameLocal(const LocalItem& item, const QString& name)
{
    const QString trimmed = trimmedTypedName(name);
    // An empty or unchanged name returns before finishLocalOperation, so status and listing stay
    // as they are.
    if (trimmed.isEmpty() || trimmed == item.name) return;
    std::exception_ptr error;
    // Taken from the item's path, not localURL_, so the item stays in the folder it is in.
    const QString target = QFileInfo(item.path).path() + u'/' + trimmed;
    if (::rename(QFile::encodeName(item.path).constData(), QFile::encodeName(target).constData()) != 0)
        error = std::make_exception_ptr(std::system_error(errno, std::generic_category()));
    finishLocalOperation(QStringLiteral("Rename failed"), error);
}

void SFTPCommanderModel::deleteLocalSelection()
{
    // Only selected paths that are still listed are collected, as bytes, so the worker reads
    // nothing from the model.
    std::vector<std::string> paths;
    for (const LocalItem& item : localItems_)
        if (localSelection_.contains(item.path)) paths.push_back(localPathBytes(item.path));
    // Folders may be large: removed on a worker, the pane refreshed after.
    runInBackground<void>(
        this,
        [paths] {
            // A throw leaves the remaining paths untouched; the outcome carries it to
            // finishLocalOperation on the main thread.
            for (const auto& path : paths) LocalFileWork::removeTree(path);
        },
        [this](net::Result<void> outcome) { finishLocalOperation(QStringLiteral("Delete failed"), outcome.error()); });
}

void SFTPCommanderModel::deleteLocalItem(const LocalItem& item)
{
    runInBackground<void>(
        this, [path = localPathBytes(item.path)] { LocalFileWork::removeTree(path); },
        [this](net::Result<void> outcome) { finishLocalOperation(QStringLiteral("Delete failed"), outcome.error()); });
}

void SFTPCommanderModel::setLocalPermissions(const LocalItem& item, std::uint32_t mode)
{
    std::exception_ptr error;
    // Turns a throw from either call into the exception pointer, so finishLocalOperation runs
    // after success and failure alike.
    try {
        struct stat info {};
        const QByteArray path = QFile::encodeName(item.path);
        // stat and chmod both follow links, so the bits read and the bits changed belong to the
        // same file, the link's target.
        if (::stat(path.constData(), &info) != 0) throwErrno();
        // st_mode also holds the file type, which the mask removes: a folder at 041777 given 0755
        // yields 01000 | 0755 = 01755.
        if (::chmod(path.constData(), (mode & 0777) | (info.st_mode & specialBits)) != 0) throwErrno();
    } catch (...) {
        error = std::current_exception();
    }
    finishLocalOperation(QStringLiteral("Couldn't change permissions"), error);
}

} // namespace vorel
