#pragma once

#include "Core/JsonStoreFile.h"
#include "Assistant/HistoryEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorel {

// The command history: a bounded live list, newest first, saved whole in
// history.json after every change, and an append-only archive
// (history-archive.jsonl) that takes the entries falling off the end of the
// live list. Main thread only; one store per run, shared by every session.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    // Loads history.json at once; a file that cannot be decoded is set aside
    // before anything is written over it, and the history starts empty.
    explicit HistoryStore(QObject* parent = nullptr);

    const QList<HistoryEntry>& entries() const { return m_entries; }
    QString fileName() const { return m_file.path(); }
    // Files that loading or saving had to set aside, for the main window.
    const QStringList& setAsideFiles() const { return m_file.setAsideFiles(); }
    QString archiveFileName() const { return m_archivePath; }

    // Records a command line. Returns the id of the entry that now stands for
    // it (the newest entry's when it repeats that one), or none when the
    // command is blank.
    std::optional<QUuid> record(const QString& command, const std::optional<QUuid>& connectionId,
        const QString& connectionName);
    // Stores what is given in the live entry with the id and saves; nothing
    // when no live entry has the id.
    void attachResult(const std::optional<QString>& output, std::optional<qint32> exitCode, const QUuid& entryId);

    // The live list keeps at least this many entries whatever the setting says.
    static constexpr qint64 minimumLimit = 50;
    static qint64 effectiveLimit();

Q_SIGNALS:
    void entriesChanged();

private:
    void load();
    void save();
    void appendToArchive(const QList<HistoryEntry>& batch);

    JsonStoreFile m_file;
    QString m_archivePath;
    QList<HistoryEntry> m_entries;
};

} // namespace vorel
