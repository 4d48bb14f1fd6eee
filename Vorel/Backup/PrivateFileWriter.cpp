/*
 * Replaces a file in one step by filling a temporary file beside it and renaming that over the
 * target. The temporary file's destructor does the cleaning up, so each early return on an error
 * closes and removes it. Only a successful rename marks it as committed.
 */
#include "Backup/PrivateFileWriter.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The descriptor of the temporary file, closed and the file removed unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray pattern) : m_path(std::move(pattern)) { m_fd = ::mkostemp(m_path.data(), O_CLOEXEC); }
    ~TemporaryFile()
    {
        if (m_fd >= 0) ::close(m_fd);
        // After a failed mkostemp the path names no file made here, so -2 keeps the destructor
        // from unlinking it.
        if (!m_committed && m_fd != -2) ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool opened() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray& path() const { return m_path; }
    int close()
    {
        // Closing by hand lets the caller see a late write error. The descriptor is dropped even
        // on failure, so the destructor cannot close a number that has since been reused.
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }
    void committed() { m_committed = true; }
    void neverCreated() { m_fd = -2; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace

std::optional<QString> PrivateFileWriter::write(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    const QByteArray finalPath = QFile::encodeName(target.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // It has to be in the target's folder because rename cannot cross file systems. A target
    // "a.bak" gives a name like ".a.bak.XXXXXX", with the X's replaced by mkostemp.
    TemporaryFile temporary(folder + "/." + QFile::encodeName(target.fileName()) + ".XXXXXX");
    if (!temporary.opened()) {
        const int error = errno;
        temporary.neverCreated();
        return systemError(error);
    }
    // mkostemp creates the file with mode 0600 already; say so explicitly all the same.
    if (::fchmod(temporary.fd(), S_IRUSR | S_IWUSR) != 0) return systemError(errno);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next round
        // writes the other 5904.
        const ssize_t written = ::write(temporary.fd(), data, static_cast<std::size_t>(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return systemError(errno);
        }
        data += written;
        left -= written;
    }
    // The data must be on the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (::fsync(temporary.fd()) != 0) return systemError(errno);
    if (temporary.close() != 0) return systemError(errno);
    if (::rename(temporary.path().constData(), finalPath.constData()) != 0) return systemError(errno);
    temporary.committed();
    // The rename itself reaches the disk with the folder's own sync.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the folder is not reported, as the target already holds the new
    // bytes.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

} // namespace vorel
