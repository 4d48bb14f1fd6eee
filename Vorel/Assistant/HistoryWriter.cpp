/*
 * Callers put work under m_mutex into one of two places, the queue m_jobs or the single slot
 * m_snapshot, and wake the thread in run(), which takes it out under the lock and does the disk
 * work with the lock released. Queued jobs go first, so the live file is written only while the
 * queue is empty. An archive job posts its result through m_post, while a failed live write is
 * only logged. flush() waits on m_idle until both places are empty and m_busy is false.
 */
#include "Assistant/HistoryWriter.h"

#include "Assistant/HistoryFileFormat.h"
#include "Core/AtomicFileWrite.h"
#include "Core/Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel {

// m_thread is the last member declared, so the mutex, the condition variables and the queue exist
// before run() first touches them.
HistoryWriter::HistoryWriter(QString livePath, QString archivePath, Post post)
    : m_livePath(std::move(livePath))
    , m_archivePath(std::move(archivePath))
    , m_post(std::move(post))
    , m_thread([this] { run(); })
{
}

HistoryWriter::~HistoryWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // run() returns only when m_stopping is set and neither a job nor a snapshot is left, so
    // m_post must stay callable until this join ends.
    m_thread.join();
}

void HistoryWriter::save(const QList<HistoryEntry>& entries)
{
    {
        std::lock_guard lock(m_mutex);
        // Replaces a snapshot not yet taken: three saves during one write lead to one further
        // write, with the third list.
        m_snapshot = entries;
    }
    m_wake.notify_all();
}

void HistoryWriter::appendToArchive(const QList<HistoryEntry>& batch, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back([this, batch, done = std::move(done)] {
            QString error;
            const bool ok = appendArchiveLines(m_archivePath, HistoryFileFormat::encodeArchiveLines(batch), &error);
            m_post([done, ok, error] { done(ok, error); });
        });
    }
    m_wake.notify_all();
}

void HistoryWriter::deleteArchive(Done done)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back([this, done = std::move(done)] {
            QFile file(m_archivePath);
            // An archive that does not exist counts as deleted.
            const bool ok = !file.exists() || file.remove();
            const QString error = ok ? QString() : file.errorString();
            m_post([done, ok, error] { done(ok, error); });
        });
    }
    m_wake.notify_all();
}

void HistoryWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_snapshot && !m_busy; });
}

void HistoryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty() || m_snapshot; });
        if (m_jobs.empty() && !m_snapshot) {
            if (m_stopping) return;
            continue;
        }
        // Set before the lock is released: during the write both the queue and the slot may be
        // empty, and flush() would otherwise return too early.
        m_busy = true;
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            handBack(std::move(job));
            lock.lock();
        } else {
            QList<HistoryEntry> entries = std::move(*m_snapshot);
            m_snapshot.reset();
            lock.unlock();
            QString error;
            if (!writeLiveFile(m_livePath, entries, &error))
                log::write(log::Tag::vorel, QStringLiteral("history.json could not be written: ") + error);
            handBack(std::move(entries));
            lock.lock();
        }
        m_busy = false;
        if (m_jobs.empty() && !m_snapshot) m_idle.notify_all();
    }
}

bool HistoryWriter::writeLiveFile(const QString& path, const QList<HistoryEntry>& entries, QString* error)
{
    // Commands and their output: the owner's alone.
    const auto failure = writeFileAtomically(path, HistoryFileFormat::encodeLiveFile(entries), WrittenFileMode::ownerOnly);
    if (failure) *error = *failure;
    return !failure;
}

// Appends whole lines. When the file's last line was torn (no final line
// feed), the new lines start on a line of their own.
bool HistoryWriter::appendArchiveLines(const QString& path, const QByteArray& lines, QString* error)
{
    if (lines.isEmpty()) return true;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    // An archive made private by no one before (an older version, a copy)
    // becomes so now.
    ::fchmod(fd, 0600);
    QByteArray buffer;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') buffer += '\n';
    }
    buffer += lines;
    qsizetype written = 0;
    while (written < buffer.size()) {
        const ssize_t n = ::write(fd, buffer.constData() + written, size_t(buffer.size() - written));
        if (n < 0 && errno == EINTR) continue;
        // A failure here can leave part of the lines in the file; the check for a torn last line
        // deals with that on the next append.
        if (n <= 0) {
            *error = QString::fromLocal8Bit(::strerror(errno));
            ::close(fd);
            return false;
        }
        // write() may take fewer bytes than asked: when 60 of 100 are taken, the next round asks
        // for the remaining 40.
        written += n;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced) *error = QString::fromLocal8Bit(::strerror(errno));
    // close() comes first in the condition so that the descriptor is released even when fsync()
    // failed.
    return ::close(fd) == 0 && synced;
}

} // namespace vorel
