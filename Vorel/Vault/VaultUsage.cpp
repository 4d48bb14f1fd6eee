/*
 * Works out which vault entries are in use, idle or due for a new secret, from lists the caller
 * passes in. Both the search for an entry's connections and the search for unused entries go
 * through vaultReferences, so a new kind of reference has to be added there. The only state kept
 * is the date tracking began, which stops entries from being called unused too early.
 */
#include "Vault/VaultUsage.h"

#include "Core/UserDefaults.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace vorel {

namespace {

const QString trackingSinceKey = QStringLiteral("vorel.vaultUsageTrackingSince");
constexpr qint64 unusedAfterSeconds = 2'592'000; // 30 days
constexpr qint64 secondsPerDay = 86'400;

// An entry never used counts as used in the distant past.
QDateTime usedAt(const VaultItem& item)
{
    // The smallest qint32 gives a valid date in 1901, so these entries can be compared and sorted
    // like the others.
    return item.lastUsedAt.value_or(QDateTime::fromSecsSinceEpoch(std::numeric_limits<qint32>::min()));
}

} // namespace

QDateTime vaultUsageTrackingSince(const QDateTime& now)
{
    const QVariant stored = UserDefaults::value(trackingSinceKey);
    // The type is tested first because toDateTime would also convert other values, such as text.
    if (stored.metaType().id() == QMetaType::QDateTime && stored.toDateTime().isValid()) return stored.toDateTime();
    UserDefaults::setValue(trackingSinceKey, now);
    return now;
}

QList<QUuid> vaultReferences(const SSHConnection& connection)
{
    QList<QUuid> ids;
    if (connection.vaultPasswordId) ids.append(*connection.vaultPasswordId);
    if (connection.vaultKeyId) ids.append(*connection.vaultKeyId);
    if (connection.onConnectAnswer)
        if (const std::optional<QUuid> item = connection.onConnectAnswer->vaultItem()) ids.append(*item);
    return ids;
}

QList<SSHConnection> connectionsUsingVaultItem(const QUuid& id, const QList<SSHConnection>& connections)
{
    QList<SSHConnection> users;
    for (const SSHConnection& connection : connections)
        if (vaultReferences(connection).contains(id)) users.append(connection);
    return users;
}

QList<VaultItem> vaultItemsNotUsedAnywhere(const QList<VaultItem>& items, const QList<SSHConnection>& connections,
                                           const QDateTime& now)
{
    const QDateTime since = vaultUsageTrackingSince(now);
    // With tracking begun on 1 March at noon, the list stays empty until 31 March at noon. The
    // call that starts tracking sees 0 seconds and returns nothing.
    if (since.secsTo(now) < unusedAfterSeconds) return {};
    QSet<QUuid> referenced;
    for (const SSHConnection& connection : connections)
        for (const QUuid& id : vaultReferences(connection)) referenced.insert(id);
    QList<VaultItem> unused;
    for (const VaultItem& item : items)
        if (!referenced.contains(item.id) && !item.lastUsedAt) unused.append(item);
    return unused;
}

QList<VaultItem> vaultItemsNeedingRotation(const QList<VaultItem>& items, const QDateTime& now)
{
    QList<VaultItem> due;
    for (const VaultItem& item : items) {
        // A period of 0 or less would make every dated entry due, so it counts as no rotation.
        if (!item.rotationDays || *item.rotationDays < 1) continue;
        const std::optional<qint64> days = item.daysSinceUpdate(now);
        // With 90 days set, an entry is left out at 89 and listed at 90; one without a known age
        // is never due.
        if (days && *days >= *item.rotationDays) due.append(item);
    }
    return due;
}

QList<VaultItem> vaultItemsRecentlyUsed(const QList<VaultItem>& items, int days, const QDateTime& now)
{
    // For 7 days the cut-off lies 604,800 seconds back, and an entry used exactly then is left
    // out.
    const QDateTime cutOff = now.addSecs(-qint64(days) * secondsPerDay);
    QList<VaultItem> recent;
    for (const VaultItem& item : items)
        if (usedAt(item) > cutOff) recent.append(item);
    std::stable_sort(recent.begin(), recent.end(),
                     [](const VaultItem& a, const VaultItem& b) { return usedAt(a) > usedAt(b); });
    return recent;
}

} // namespace vorel
