#pragma once

#include "Core/SSHConnection.h"
#include "Vault/VaultItem.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

namespace vorel {

// How vault entries are used, derived from the saved connections that point
// at them and from each entry's lastUsedAt stamp. Main thread only; nothing
// here changes an entry or a connection.

// When usage tracking began: the date under "vorel.vaultUsageTrackingSince",
// stored as now by the first call that finds none (or a value of another type).
QDateTime vaultUsageTrackingSince(const QDateTime& now = QDateTime::currentDateTimeUtc());
// The entries a connection uses: its password, its key and its on-connect
// answer, in that order (an id may appear twice).
QList<QUuid> vaultReferences(const SSHConnection& connection);
// The connections that use the entry, each once, in order.
QList<SSHConnection> connectionsUsingVaultItem(const QUuid& id, const QList<SSHConnection>& connections);
// Entries no connection uses and never used; empty until tracking has run 30 days.
QList<VaultItem> vaultItemsNotUsedAnywhere(const QList<VaultItem>& items, const QList<SSHConnection>& connections,
                                           const QDateTime& now = QDateTime::currentDateTimeUtc());
// Entries whose secret is at least rotationDays (1 or more) calendar days old.
QList<VaultItem> vaultItemsNeedingRotation(const QList<VaultItem>& items,
                                           const QDateTime& now = QDateTime::currentDateTimeUtc());
// Entries used within the last `days` days, latest first (stable).
QList<VaultItem> vaultItemsRecentlyUsed(const QList<VaultItem>& items, int days,
                                        const QDateTime& now = QDateTime::currentDateTimeUtc());

} // namespace vorel
