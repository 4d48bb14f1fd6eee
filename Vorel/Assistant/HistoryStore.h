#pragma once

#include "Assistant/HistoryEntry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorel {

class ArchiveSearch;
class HistoryWriter;

// The command history: a bounded live list, newest first, saved whole in
// history.json after every change, and an append-only archive
// (history-archive.jsonl) that takes the entries falling off the end of the
// live list. The store itself lives on the main thread; its files are
// written by a worker (saves coalesced, mode 0600) and the archive is
// searched on another, so no disk work waits on the main thread except the
// first read of history.json and the final flush. One store per run.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // Loads history.json entry by entry. When anything in it cannot be
    // decoded, the original file is set aside (and the user told through the
    // set-aside list) and the entries that did decode are written anew.
    explicit HistoryStore(QObject* parent = nullptr);
    // Writes everything still pending.
    ~HistoryStore() override;

    const QList<HistoryEntry>& entries() const { return m_entries; }

    // A history file of which only some entries could be read at load: where
    // the original was set aside, and how many of its entries were kept.
    struct PartlyRead {
        QString setAsidePath;
        qsizetype kept = 0;
        qsizetype total = 0;
    };
    const std::optional<PartlyRead>& partlyRead() const { return m_partlyRead; }
    QString fileName() const { return m_filePath; }
    QString archiveFileName() const { return m_archivePath; }

    // Records a command line. Returns the id of the entry that now stands for
    // it (the newest entry's when it repeats that one), or none when the
    // command is blank.
    std::optional<QUuid> record(const QString& command, const std::optional<QUuid>& connectionId,
        const QString& connectionName);
    // Stores what is given in the live entry with the id and saves; nothing
    // when no live entry has the id.
    void attachResult(const std::optional<QString>& output, std::optional<qint32> exitCode, const QUuid& entryId);
    // Removes every live entry with the id. The archive is not touched.
    void deleteEntry(const QUuid& entryId);
    // Empties the live list. The archive is not touched and stays searchable.
    void clear();
    // Deletes the archive file too (the settings' "Delete data"); `done`
    // gets whether it is gone, on the main thread.
    void deleteArchive(std::function<void(bool)> done = {});

    // Live entries whose command contains the query as typed, ignoring case;
    // all of them when the query is blank.
    QList<HistoryEntry> filtered(const QString& query) const;
    // Searches the archive for the trimmed query, newest first, on a worker:
    // the search delivers batches as it reads and is a child of `owner`
    // (destroying it stops the reading). None for a blank query.
    ArchiveSearch* searchArchive(const QString& query, QObject* owner) const;

    // Returns once every change so far is on disk (at quit).
    void flush();

    // The live list keeps at least this many entries whatever the setting says.
    static constexpr qint64 minimumLimit = 50;
    static qint64 effectiveLimit();
    // While the archive cannot be written, the live list keeps at most this
    // many times the limit.
    static constexpr qint64 unwritableArchiveFactor = 2;

    static QString archiveUnwritableText(const QString& reason);

Q_SIGNALS:
    void entriesChanged();
    // Something the user must be told, once (the archive cannot be written).
    void notice(const QString& text);

private:
    void load();
    void save();
    void moveExcessToArchive();
    void archiveWritten(const QSet<QUuid>& ids, bool ok, const QString& error);

    QString m_filePath;
    QString m_archivePath;
    QList<HistoryEntry> m_entries;
    std::optional<PartlyRead> m_partlyRead;
    bool m_fileProtected = false; // a file we could not set aside is never written over
    bool m_archiveInFlight = false;
    bool m_toldArchiveUnwritable = false;
    std::unique_ptr<HistoryWriter> m_writer;
};

} // namespace vorel
