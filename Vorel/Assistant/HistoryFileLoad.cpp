#include "Assistant/HistoryFileLoad.h"

#include "Core/DataDirectory.h"
#include "Core/Log.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

HistoryFileLoad::HistoryFileLoad(QString path, std::function<void()> arrived)
    : m_thread([this, path = std::move(path), arrived = std::move(arrived)] {
        m_result = load(path);
        arrived();
    })
{
}

HistoryFileLoad::~HistoryFileLoad()
{
    if (m_thread.joinable()) m_thread.join();
}

std::optional<HistoryFileLoad::Result> HistoryFileLoad::take()
{
    if (m_taken) return std::nullopt;
    if (m_thread.joinable()) m_thread.join();
    m_taken = true;
    std::optional<Result> result = std::move(m_result);
    m_result.reset();
    return result;
}

HistoryFileLoad::ReadState HistoryFileLoad::readFile(const QString& path, QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadState::missing : ReadState::unreadable;
    struct stat info {};
    ReadState state = ReadState::unreadable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Read to the end whatever the size said, in case the file grew.
        QByteArray read(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype used = 0;
        for (;;) {
            if (used == read.size()) read.resize(read.size() * 2);
            const ssize_t n = ::read(fd, read.data() + used, size_t(read.size() - used));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            if (n == 0) {
                read.resize(used);
                bytes = std::move(read);
                state = ReadState::read;
                break;
            }
            used += n;
        }
    }
    ::close(fd);
    return state;
}

HistoryFileLoad::Result HistoryFileLoad::load(const QString& path)
{
    Result result;
    QByteArray bytes;
    const ReadState state = readFile(path, bytes);
    if (state == ReadState::missing) {
        result.missing = true;
        return result;
    }
    if (state == ReadState::read)
        result.file = HistoryFileFormat::decodeLiveFile(bytes);
    else
        result.file.skipped = 1;
    bytes = QByteArray(); // the bytes go before the store takes the entries
    if (!result.file.lostSomething()) return result;
    log::write(log::Tag::vorel,
        QStringLiteral("history.json: %1 entries could not be read and were set aside").arg(result.file.skipped));
    // The original is kept whole beside the fresh file, which will hold what did decode.
    result.setAsidePath = setAsideUnreadableFile(path);
    result.originalInPlace = result.setAsidePath.isEmpty() && QFile::exists(path);
    return result;
}

} // namespace vorel
