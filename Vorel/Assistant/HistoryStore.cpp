#include "Assistant/HistoryStore.h"

#include "Core/DataDirectory.h"
#include "Core/Log.h"
#include "Core/StoreFile.h"
#include "Settings/AppSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace vorel {

namespace {
QString trimmedCommand(const QString& text)
{
    return text.trimmed();
}
} // namespace

HistoryStore::HistoryStore(QObject* parent)
    : QObject(parent)
    , m_file(QDir(dataDirectory()).filePath(QStringLiteral("history.json")))
    , m_archivePath(QDir(dataDirectory()).filePath(QStringLiteral("history-archive.jsonl")))
{
    load();
}

qint64 HistoryStore::effectiveLimit()
{
    const qint64 limit = AppSettings::historyLimit();
    return limit > minimumLimit ? limit : minimumLimit;
}

void HistoryStore::load()
{
    m_file.load(
        [this](const QByteArray& bytes) {
            const QJsonDocument document = json::parse(bytes);
            if (!document.isArray()) throw JsonDecodeError(QStringLiteral("history.json is not an array"));
            QList<HistoryEntry> entries;
            for (const QJsonValue& value : document.array())
                entries << HistoryEntry::fromJson(json::asObject(value, QStringLiteral("entry")), DateForm::iso8601);
            m_entries = entries;
        },
        [](const QString& reason) {
            log::write(log::Tag::vorel, QStringLiteral("history.json could not be read: ") + reason);
        });
}

void HistoryStore::save()
{
    // A file that had to be set aside is never written over; while it
    // cannot be moved the change stays in memory only.
    QJsonArray array;
    for (const HistoryEntry& entry : m_entries) array.append(entry.toJson(DateForm::iso8601));
    m_file.write(json::encode(array));
}

std::optional<QUuid> HistoryStore::record(const QString& command, const std::optional<QUuid>& connectionId,
    const QString& connectionName)
{
    const QString trimmed = trimmedCommand(command);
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

    const qint64 limit = effectiveLimit();
    if (m_entries.size() > limit) {
        const QList<HistoryEntry> excess = m_entries.mid(limit);
        appendToArchive(excess);
        m_entries.resize(limit);
    }
    save();
    Q_EMIT entriesChanged();
    return entry.id;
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

void HistoryStore::appendToArchive(const QList<HistoryEntry>& batch)
{
    QByteArray buffer;
    for (const HistoryEntry& entry : batch)
        buffer += QJsonDocument(entry.toJson(DateForm::referenceSeconds)).toJson(QJsonDocument::Compact) + '\n';
    if (buffer.isEmpty()) return;
    if (!StoreFile::append(m_archivePath, buffer))
        log::write(log::Tag::vorel, QStringLiteral("history archive could not be written: ") + m_archivePath);
}

} // namespace vorel
