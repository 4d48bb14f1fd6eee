/*
 * Converts one history entry to a JSON object and back under the same keys, with the caller
 * choosing the date form, which has to match between writing and reading. Reading throws at the
 * first field it rejects, so a half-filled entry never reaches the caller.
 */
#include "Assistant/HistoryEntry.h"

#include <limits>

namespace vorel {

QJsonObject HistoryEntry::toJson(DateForm dates) const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), json::uuidString(id));
    object.insert(QStringLiteral("command"), command);
    if (connectionId) object.insert(QStringLiteral("connectionId"), json::uuidString(*connectionId));
    object.insert(QStringLiteral("connectionName"), connectionName);
    object.insert(QStringLiteral("timestamp"), json::encodeDate(timestamp, dates));
    if (output) object.insert(QStringLiteral("output"), *output);
    // Tests presence, not value: an exit code of 0 is still written.
    if (exitCode) object.insert(QStringLiteral("exitCode"), *exitCode);
    return object;
}

HistoryEntry HistoryEntry::fromJson(const QJsonObject& object, DateForm dates)
{
    HistoryEntry entry;
    entry.id = json::requiredUuid(object, QStringLiteral("id"));
    entry.command = json::requiredString(object, QStringLiteral("command"));
    entry.connectionId = json::optionalUuid(object, QStringLiteral("connectionId"));
    entry.connectionName = json::requiredString(object, QStringLiteral("connectionName"));
    entry.timestamp = json::requiredDate(object, QStringLiteral("timestamp"), dates);
    entry.output = json::optionalString(object, QStringLiteral("output"));
    if (const auto code = json::optionalInteger(object, QStringLiteral("exitCode"))) {
        // Checked before the narrowing cast: 2147483648 throws here instead of turning into
        // -2147483648, and decodeLiveFile then counts the whole entry as skipped.
        if (*code < std::numeric_limits<qint32>::min() || *code > std::numeric_limits<qint32>::max())
            throw JsonDecodeError(QStringLiteral("exitCode out of range"));
        entry.exitCode = static_cast<qint32>(*code);
    }
    return entry;
}

} // namespace vorel
