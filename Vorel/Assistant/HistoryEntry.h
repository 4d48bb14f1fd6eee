#pragma once

#include "Core/JsonCoders.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorel {

// One recorded command of the history.
struct HistoryEntry {
    QUuid id;
    QString command; // trimmed, never empty
    std::optional<QUuid> connectionId;
    QString connectionName;
    QDateTime timestamp;
    std::optional<QString> output;
    std::optional<qint32> exitCode;

    bool operator==(const HistoryEntry&) const = default;

    // Optional fields are written only when present. Dates as ISO text in
    // history.json, as seconds since 2001 in the archive.
    QJsonObject toJson(DateForm dates) const;
    // Throws JsonDecodeError when id, command, connectionName or timestamp is
    // missing or of the wrong type.
    static HistoryEntry fromJson(const QJsonObject& object, DateForm dates);
};

} // namespace vorel
