#pragma once

#include "Core/JsonCoders.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vorel {

// One earlier secret of a vault entry, kept in the keyring beside the entry.
struct VaultHistoryEntry {
    QString secret;
    QDateTime replacedAt;

    bool operator==(const VaultHistoryEntry&) const = default;

    QJsonObject toJson() const;
    // Both keys are required.
    static VaultHistoryEntry fromJson(const QJsonObject& object);
};

// The history item's whole array, newest first.
QJsonArray encodeVaultHistory(const QList<VaultHistoryEntry>& entries);
QList<VaultHistoryEntry> decodeVaultHistory(const QJsonArray& array);

} // namespace vorel
