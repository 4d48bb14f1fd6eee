#include "Assistant/HistoryStore.h"

#include "Assistant/ArchiveSearch.h"
#include "Assistant/HistoryFileLoad.h"
#include "Assistant/HistoryFileFormat.h"
#include "Assistant/HistoryWriter.h"
#include "Core/DataDirectory.h"
#include "Core/Log.h"
#include "Core/QueuedCall.h"
#include "Settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace vorel {

HistoryStore::HistoryStore(QObject* parent)
    : QObject(parent)
    , m_filePath(QDir(dataDirectory()).filePath(QStringLiteral("history.json")))
    , m_archivePath(QDir(dataDirectory()).filePath(QStringLiteral("history-archive.jsonl")))
{
    QPointer<HistoryStore> self(this);
    m_writer = std::make_unique<HistoryWriter>(m_filePath, m_archivePath, [self](std::function<void()> result) {
        // Runs on the writer's thread: only the queued call touches the store,
        // on the main thread, and only while it exists.
        queueOnMainThread(QCoreApplication::instance(), [self, result] { if (self) result(); });
    });
    m_load = std::make_unique<HistoryFileLoad>(m_filePath, [self] {
        queueOnMainThread(QCoreApplication::instance(), [self] { if (self) self->loadArrived(); });
    });
}

HistoryStore::~HistoryStore()
{
    flush();
}

qint64 HistoryStore::effectiveLimit()
{
    const qint64 limit = AppSettings::historyLimit();
    return limit > minimumLimit ? limit : minimumLimit;
}

QString HistoryStore::archiveUnwritableText(const QString& reason)
{
    return tr("The history archive could not be written (%1). Older commands stay in the history until it can be; "
              "beyond twice the history limit the oldest are dropped.")
        .arg(reason);
}

// The list read takes what changed meanwhile: entries recorded since stand
// in front (results and deletions already applied to them; no one can name
// an entry of the file before it is read), a clear drops the list read.
void HistoryStore::loadArrived()
{
    std::optional<HistoryFileLoad::Result> result = m_load->take();
    if (!result) return;
    m_loaded = true;
    HistoryFileFormat::LiveFile& file = result->file;
    const bool lostSomething = file.lostSomething();
    if (result->originalInPlace) m_fileProtected = true;
    if (lostSomething && !result->setAsidePath.isEmpty() && !file.entries.isEmpty())
        m_partlyRead = PartlyRead{result->setAsidePath, file.entries.size(), file.entries.size() + file.skipped};
    if (m_clearedBeforeLoad || file.entries.isEmpty()) {
        // nothing of the file is kept
    } else if (m_entries.isEmpty()) {
        m_entries = std::move(file.entries);
    } else {
        m_entries.append(file.entries);
    }
    result.reset();
    if (m_changedBeforeLoad) moveExcessToArchive();
    // An undecodable file has been set aside by now: only then is it written
    // over, once, with the excess gone to the archive when it could be.
    if (m_changedBeforeLoad || lostSomething) {
        if (m_archiveInFlight)
            m_saveWhenArchived = true;
        else
            save();
    }
    if (!m_entries.isEmpty() || m_changedBeforeLoad) Q_EMIT entriesChanged();
    Q_EMIT loaded();
}

void HistoryStore::save()
{
    if (m_fileProtected) return;
    if (!m_loaded) {
        m_changedBeforeLoad = true;
        return;
    }
    m_writer->save(m_entries);
}

void HistoryStore::flush()
{
    if (!m_loaded) loadArrived();
    m_writer->flush();
}

std::optional<QUuid> HistoryStore::record(const QString& command, const std::optional<QUuid>& connectionId,
    const QString& connectionName)
{
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Canonically equivalent texts count as the same command.
    if (!m_entries.isEmpty()
        && m_entries.front().command.normalized(QString::NormalizationForm_C)
            == trimmed.normalized(QString::NormalizationForm_C))
        return m_entries.front().id;

    HistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.command = trimmed;
    entry.connectionId = connectionId;
    entry.connectionName = connectionName;
    entry.timestamp = QDateTime::currentDateTimeUtc();
    m_entries.prepend(entry);
    moveExcessToArchive();
    save();
    Q_EMIT entriesChanged();
    return entry.id;
}

// The entries beyond the limit go to the archive and leave the live list only
// once they are written there; a failed append keeps them (up to a bound)
// and is tried again at the next recorded command.
void HistoryStore::moveExcessToArchive()
{
    const qint64 limit = effectiveLimit();
    if (!m_loaded || m_archiveInFlight || m_entries.size() <= limit) return;
    const QList<HistoryEntry> batch = m_entries.mid(limit); // newer before older
    QSet<QUuid> ids;
    for (const HistoryEntry& entry : batch) ids.insert(entry.id);
    m_archiveInFlight = true;
    m_writer->appendToArchive(batch, [this, ids](bool ok, const QString& error) { archiveWritten(ids, ok, error); });
}

void HistoryStore::archiveWritten(const QSet<QUuid>& ids, bool ok, const QString& error)
{
    m_archiveInFlight = false;
    const qsizetype before = m_entries.size();
    if (ok) {
        m_entries.removeIf([&](const HistoryEntry& entry) { return ids.contains(entry.id); });
    } else {
        log::write(log::Tag::vorel, QStringLiteral("history archive could not be written: ") + error);
        const qint64 bound = unwritableArchiveFactor * effectiveLimit();
        if (m_entries.size() > bound) m_entries.resize(bound);
        if (!std::exchange(m_toldArchiveUnwritable, true)) Q_EMIT notice(archiveUnwritableText(error));
    }
    if (m_entries.size() != before || std::exchange(m_saveWhenArchived, false)) {
        save();
        Q_EMIT entriesChanged();
    }
    if (ok) moveExcessToArchive();
}

void HistoryStore::attachResult(const std::optional<QString>& output, std::optional<qint32> exitCode,
    const QUuid& entryId)
{
    for (HistoryEntry& entry : m_entries) {
        if (entry.id != entryId) continue;
        if (output) entry.output = output;
        if (exitCode) entry.exitCode = exitCode;
        save();
        Q_EMIT entriesChanged();
        return;
    }
}

void HistoryStore::deleteEntry(const QUuid& entryId)
{
    m_entries.removeIf([&](const HistoryEntry& entry) { return entry.id == entryId; });
    save();
    Q_EMIT entriesChanged();
}

void HistoryStore::clear()
{
    if (!m_loaded) m_clearedBeforeLoad = true;
    m_entries.clear();
    save();
    Q_EMIT entriesChanged();
}

void HistoryStore::deleteArchive(std::function<void(bool)> done)
{
    m_writer->deleteArchive([done](bool ok, const QString& error) {
        if (!ok) log::write(log::Tag::vorel, QStringLiteral("history archive could not be deleted: ") + error);
        if (done) done(ok);
    });
}

QList<HistoryEntry> HistoryStore::filtered(const QString& query) const
{
    if (query.trimmed().isEmpty()) return m_entries;
    QList<HistoryEntry> matches;
    for (const HistoryEntry& entry : m_entries)
        if (entry.command.contains(query, Qt::CaseInsensitive)) matches.append(entry);
    return matches;
}

ArchiveSearch* HistoryStore::searchArchive(const QString& query, QObject* owner) const
{
    if (query.trimmed().isEmpty()) return nullptr;
    // The writer's queue runs in order, so appends asked before the search
    // may still be on their way; the search reads what the file holds.
    return new ArchiveSearch(m_archivePath, query, owner);
}

} // namespace vorel
