/*
 * Reads a whole file into memory under a size cap, doing each check on the descriptor it reads
 * from. The size from fstat() gives an early refusal and a first buffer size, but the count of
 * bytes read has the last word.
 */
#include "Core/BoundedFileRead.h"

#include "BrowserLink/UniqueFd.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

namespace {

BoundedReadRefusal refusal(BoundedReadRefusal::Reason reason, int error = 0)
{
    return {reason, error != 0 ? qt_error_string(error) : QString()};
}

} // namespace

BoundedRead readBoundedFile(const QString& path, qint64 maximumBytes)
{
    using Reason = BoundedReadRefusal::Reason;
    const QByteArray name = QFile::encodeName(path);
    const UniqueFd file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return refusal(errno == ENOENT ? Reason::missing : Reason::unreadable, errno);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) return refusal(Reason::unreadable, errno);
    if (!S_ISREG(info.st_mode)) return refusal(Reason::notARegularFile);
    if (info.st_size > maximumBytes) return refusal(Reason::tooLarge);

    // Room for what fstat saw and the one byte that tells a grown file apart.
    const qint64 limit = maximumBytes + 1;
    // A 100-byte file under a cap of 1000 gets 101 bytes: the first read can fill 100, and the
    // next finds the end in the spare byte without a resize.
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size + 1, limit)), Qt::Uninitialized);
    qint64 filled = 0;
    while (filled < limit) {
        if (filled == bytes.size()) bytes.resize(qsizetype(std::min<qint64>(limit, filled * 2 + 4096)));
        const ssize_t got = ::read(file.fd(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return refusal(Reason::unreadable, errno);
        if (got == 0) break;
        filled += got;
    }
    // Reaching the limit means at least one byte beyond the cap, so the content is refused, not
    // cut short.
    if (filled > maximumBytes) return refusal(Reason::tooLarge);
    bytes.truncate(qsizetype(filled));
    return bytes;
}

} // namespace vorel
