#pragma once

#include "Assistant/HistoryEntry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace vorel {

// One search of the history archive, read on a worker thread from the end
// of the file backwards, so matches arrive newest first, in batches, while
// the file is still being read. Destroying the search (or cancel) stops the
// reading; nothing is delivered afterwards.
class ArchiveSearch : public QObject {
    Q_OBJECT

public:
    // Starts at once; `query` is matched as the store's archive search says.
    ArchiveSearch(const QString& archivePath, const QString& query, QObject* parent = nullptr);
    ~ArchiveSearch() override;

    void cancel();
    bool isFinished() const { return m_finished; }

    // Reads the file backwards, calling `found` with each batch of matching
    // entries (newest first); stops early when `cancelled` turns true. Any
    // thread.
    static void scan(const QString& path, const QString& query, const std::atomic<bool>& cancelled,
        const std::function<void(QList<HistoryEntry>)>& found);
    // The archive's matching rule: the trimmed query, ignoring case.
    static bool matches(const HistoryEntry& entry, const QString& trimmedQuery);

Q_SIGNALS:
    void found(const QList<HistoryEntry>& batch);
    void finished();

private:
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    bool m_finished = false;
};

} // namespace vorel
