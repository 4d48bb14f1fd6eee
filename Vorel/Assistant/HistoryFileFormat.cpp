#include "Assistant/HistoryFileFormat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vorel {

HistoryFileFormat::LiveFile HistoryFileFormat::decodeLiveFile(const QByteArray& bytes)
{
    LiveFile file;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        file.skipped = 1;
        return file;
    }
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        try {
            file.entries << HistoryEntry::fromJson(json::asObject(value, QStringLiteral("entry")), DateForm::iso8601);
        } catch (const JsonDecodeError&) {
            ++file.skipped;
        }
    }
    return file;
}

QByteArray HistoryFileFormat::encodeLiveFile(const QList<HistoryEntry>& entries)
{
    QJsonArray array;
    for (const HistoryEntry& entry : entries) array.append(entry.toJson(DateForm::iso8601));
    return json::encode(array);
}

std::optional<HistoryEntry> HistoryFileFormat::decodeArchiveLine(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        return HistoryEntry::fromJson(document.object(), DateForm::referenceSeconds);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

QByteArray HistoryFileFormat::encodeArchiveLines(const QList<HistoryEntry>& batch)
{
    QByteArray lines;
    for (const HistoryEntry& entry : batch)
        lines += QJsonDocument(entry.toJson(DateForm::referenceSeconds)).toJson(QJsonDocument::Compact) + '\n';
    return lines;
}

} // namespace vorel
