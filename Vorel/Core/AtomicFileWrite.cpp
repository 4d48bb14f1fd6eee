#include "Core/AtomicFileWrite.h"

#include "BrowserLink/UniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The path a write at `path` lands on: the end of a chain of symbolic links,
// which need not exist yet; the path itself when it is no link. An error
// number when the chain cannot be followed.
struct Resolved {
    QByteArray path;
    int error = 0;
};

Resolved followLinks(QByteArray path)
{
    // The kernel's own limit on links in one lookup.
    for (int hops = 0; hops < 40; ++hops) {
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        if (length < 0) return {std::move(path), 0}; // not a link, or nothing there yet
        if (size_t(length) >= sizeof target) return {{}, ENAMETOOLONG};
        QByteArray next(target, length);
        if (!next.startsWith('/')) next = folderOf(path) + '/' + next;
        path = std::move(next);
    }
    return {{}, ELOOP};
}

// The temporary file beside the target: removed again unless it was renamed
// into place.
class TemporaryFile {
public:
    TemporaryFile(const QByteArray& target, mode_t creationMode)
    {
        const QByteArray stem = folderOf(target) + "/." + nameOf(target) + '.';
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray candidate = stem + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
            m_fd = UniqueFd(
                ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, creationMode));
            if (m_fd.valid()) {
                m_path = candidate;
                return;
            }
            if (errno != EEXIST) break;
        }
        m_error = errno;
    }
    ~TemporaryFile()
    {
        if (!m_path.isEmpty()) ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int openError() const { return m_error; }
    int fd() const { return m_fd.fd(); }

    // Closes the file, checking the close: some file systems report a failed
    // write only there.
    bool close()
    {
        const int fd = m_fd.release();
        return ::close(fd) == 0;
    }

    bool renameTo(const QByteArray& target)
    {
        if (::rename(m_path.constData(), target.constData()) != 0) return false;
        m_path.clear();
        return true;
    }

private:
    UniqueFd m_fd;
    QByteArray m_path;
    int m_error = 0;
};

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

std::optional<QString> writeFileAtomically(const QString& path, QByteArrayView bytes, WrittenFileMode mode)
{
    const Resolved target = followLinks(QFile::encodeName(path));
    if (target.error != 0) return systemError(target.error);

    mode_t creationMode = S_IRUSR | S_IWUSR;
    std::optional<mode_t> finalMode;
    if (mode == WrittenFileMode::keepExisting) {
        struct stat existing {};
        if (::stat(target.path.constData(), &existing) == 0)
            finalMode = existing.st_mode & 07777;
        else
            creationMode = 0666; // less the umask, as for any new file
    }

    TemporaryFile temporary(target.path, creationMode);
    if (temporary.openError() != 0) return systemError(temporary.openError());
    // Set on the open descriptor before any byte is written, so the contents
    // are never readable by more people than the old file was, not even for
    // a moment.
    if (finalMode && ::fchmod(temporary.fd(), *finalMode) != 0) return systemError(errno);
    if (!writeAll(temporary.fd(), bytes)) return systemError(errno);
    if (::fsync(temporary.fd()) != 0) return systemError(errno);
    if (!temporary.close()) return systemError(errno);
    if (!temporary.renameTo(target.path)) return systemError(errno);

    // The rename itself reaches the disk with the folder's own sync; the new
    // file is in place whether or not that succeeds.
    const UniqueFd folder(::open(folderOf(target.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.fd());
    return std::nullopt;
}

} // namespace vorel
