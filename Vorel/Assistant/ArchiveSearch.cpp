#include "Assistant/ArchiveSearch.h"

#include "Assistant/HistoryFileFormat.h"
#include "Core/PooledWork.h"
#include "Core/QueuedCall.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>

namespace vorel {

namespace {
constexpr qint64 blockSize = 64 * 1024;
constexpr qsizetype batchSize = 256;
// No entry comes near this; a longer line is garbage and is passed over
// without being held in memory.
constexpr qsizetype maxLine = 8 * 1024 * 1024;
} // namespace

ArchiveSearch::ArchiveSearch(const QString& archivePath, const QString& query, QObject* parent)
    : QObject(parent)
{
    QPointer<ArchiveSearch> self(this);
    const std::shared_ptr<std::atomic<bool>> cancelled = m_cancelled;
    // Results hop to this object's thread; once it is gone they are dropped
    // there (the pointer is only looked at on that thread).
    const auto deliver = [self, cancelled](std::function<void(ArchiveSearch&)> step) {
        if (cancelled->load()) return;
        queueOnMainThread(QCoreApplication::instance(), [self, cancelled, step] {
            if (self && !cancelled->load()) step(*self);
        });
    };
    startPooled(*QThreadPool::globalInstance(), [archivePath, query, cancelled, deliver] {
        scan(archivePath, query.trimmed(), *cancelled,
            [&](QList<HistoryEntry> batch) { deliver([batch](ArchiveSearch& s) { Q_EMIT s.found(batch); }); });
        deliver([](ArchiveSearch& s) {
            s.m_finished = true;
            Q_EMIT s.finished();
        });
    });
}

ArchiveSearch::~ArchiveSearch()
{
    cancel();
}

void ArchiveSearch::cancel()
{
    m_cancelled->store(true);
}

bool ArchiveSearch::matches(const HistoryEntry& entry, const QString& trimmedQuery)
{
    return entry.command.contains(trimmedQuery, Qt::CaseInsensitive);
}

void ArchiveSearch::scan(const QString& path, const QString& query, const std::atomic<bool>& cancelled,
    const std::function<void(QList<HistoryEntry>)>& found)
{
    if (query.isEmpty()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    qint64 position = file.size(); // lines appended while searching are not read
    QByteArray carry;              // the start of a line whose beginning lies further back
    bool oversized = false;        // the line that ends the next block is being passed over
    QList<HistoryEntry> batch;
    const auto take = [&](QByteArrayView line) {
        if (line.isEmpty()) return;
        const std::optional<HistoryEntry> entry = HistoryFileFormat::decodeArchiveLine(line);
        if (entry && matches(*entry, query)) batch.append(*entry);
        if (batch.size() >= batchSize) found(std::exchange(batch, {}));
    };
    while (position > 0 && !cancelled.load()) {
        const qint64 length = std::min(blockSize, position);
        position -= length;
        if (!file.seek(position)) return;
        QByteArray block = file.read(length);
        if (block.size() != length) return;
        block += carry;
        // Lines that are complete in this block, from the last one back.
        qsizetype end = block.size();
        for (qsizetype i = block.size() - 1; i >= 0; --i) {
            if (block[i] != '\n') continue;
            if (!std::exchange(oversized, false)) take(QByteArrayView(block).sliced(i + 1, end - i - 1));
            end = i;
        }
        carry = block.left(end);
        if (carry.size() > maxLine) {
            carry.clear();
            oversized = true;
        }
    }
    if (!cancelled.load() && !oversized) take(carry);
    if (!batch.isEmpty() && !cancelled.load()) found(batch);
}

} // namespace vorel
