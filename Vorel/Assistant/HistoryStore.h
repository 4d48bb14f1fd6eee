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
class HistoryFileLoad;
class HistoryWriter;

// The command history: a bounded live list, newest first, saved whole in
// history.json after every change, and an append-only archive
// (history-archive.jsonl) that takes the entries falling off the end of the
// live list. The store itself lives on the main thread; history.json is
// read on a worker while the window comes up, its files are written by
// another (saves coalesced, mode 0600) and the archive is searched on a
// third, so no disk work waits on the main thread except the final flush.
// One store per run.
//
// Until history.json has been read nothing writes it: what changes
// meanwhile (commands recorded, results, deletions, a clear) is kept and
// applied to the list read when it arrives: the new entries in front, then
// the limit, then one save.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // Starts reading history.json entry by entry. When anything in it cannot
    // be decoded, the original file is set aside (and the user told through
    // the set-aside list) and the entries that did decode are written anew.
    explicit HistoryStore(QObject* parent = nullptr);
    // Writes everything still pending (waiting for the read when it has not
    // ended yet).
    ~HistoryStore() override;

    // Before the read has ended, only what was recorded meanwhile.
    const QList<HistoryEntry>& entries() const { return m_entries; }
    // Whether history.json has been read (loaded() has been sent).
    bool isLoaded() const { return m_loaded; }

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

    // Returns once every change so far is on disk (at quit), after the read
    // of history.json when it has not ended yet.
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
    // history.json has been read and its entries are in the list (sent
    // after entriesChanged, once).
    void loaded();
    // Something the user must be told, once (the archive cannot be written).
    void notice(const QString& text);

private:
    void loadArrived();
    void save();
    void moveExcessToArchive();
    void archiveWritten(const QSet<QUuid>& ids, bool ok, const QString& error);

    QString m_filePath;
    QString m_archivePath;
    QList<HistoryEntry> m_entries;
    std::optional<PartlyRead> m_partlyRead;
    bool m_fileProtected = false; // a file we could not set aside is never written over
    bool m_loaded = false;
    bool m_changedBeforeLoad = false;
    bool m_clearedBeforeLoad = false;  // the list read is dropped when it arrives
    bool m_saveWhenArchived = false;   // the read's one save waits for the excess to leave
    std::unique_ptr<HistoryFileLoad> m_load;
    bool m_archiveInFlight = false;
    bool m_toldArchiveUnwritable = false;
    std::unique_ptr<HistoryWriter> m_writer;
};

} // namespace vorel
