/*
 * Turns history entries into JSON and back, singly and as whole arrays; both directions keep the
 * order they are given, so newest first is up to whoever builds the list.
 */
#include "Vault/VaultHistoryEntry.h"

namespace vorel {

QJsonObject VaultHistoryEntry::toJson() const
{
    return QJsonObject{{QStringLiteral("secret"), secret}, {QStringLiteral("replacedAt"), json::encodeDate(replacedAt)}};
}

VaultHistoryEntry VaultHistoryEntry::fromJson(const QJsonObject& object)
{
    return VaultHistoryEntry{json::requiredString(object, QStringLiteral("secret")),
                             json::requiredDate(object, QStringLiteral("replacedAt"))};
}

QJsonArray encodeVaultHistory(const QList<VaultHistoryEntry>& entries)
{
    QJsonArray array;
    for (const VaultHistoryEntry& entry : entries) array.append(entry.toJson());
    return array;
}

QList<VaultHistoryEntry> decodeVaultHistory(const QJsonArray& array)
{
    QList<VaultHistoryEntry> entries;
    // The label names the element by its zero-based place, so the third one is passed on as "[2]".
    for (qsizetype i = 0; i < array.size(); ++i)
        entries.append(VaultHistoryEntry::fromJson(json::asObject(array.at(i), QStringLiteral("[%1]").arg(i))));
    return entries;
}

} // namespace vorel
