#pragma once

#include "Assistant/HistoryEntry.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vorel {

// Writes the history's files on a thread of its own, in the order asked:
// archive appends and the archive's deletion as they come, and of the live
// list only the newest snapshot (saves asked while one is written are
// coalesced). Files are created with mode 0600. Results go to `post`, which
// must hand them to the store's thread. Destroying the writer finishes
// everything asked so far.
class HistoryWriter {
public:
    // A finished job: true when it did what it should, else the reason.
    using Done = std::function<void(bool ok, const QString& error)>;
    using Post = std::function<void(std::function<void()>)>;

    HistoryWriter(QString livePath, QString archivePath, Post post);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void save(const QList<HistoryEntry>& entries);
    void appendToArchive(const QList<HistoryEntry>& batch, Done done);
    void deleteArchive(Done done);
    // Returns once everything asked before has been written.
    void flush();

    // The file operations themselves, usable on any thread.
    static bool writeLiveFile(const QString& path, const QList<HistoryEntry>& entries, QString* error);
    static bool appendArchiveLines(const QString& path, const QByteArray& lines, QString* error);

private:
    void run();

    // The entries a write read share their storage with the store's own list
    // (Qt's implicit sharing). Were they let go of here, the main thread could
    // be left with the last reference, and Qt's check before changing a list
    // in place reads the count without ordering it after this thread's reads.
    // So what a write used is let go of on the store's thread instead.
    template <typename Spent>
    void handBack(Spent spent)
    {
        m_post([spent = std::move(spent)] {});
    }

    const QString m_livePath;
    const QString m_archivePath;
    const Post m_post;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    std::optional<QList<HistoryEntry>> m_snapshot;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vorel
