// The usage rules behind the vault's smart filters.
#include "Core/UserDefaults.h"
#include "Vault/VaultUsage.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

// Checks the rules that sort vault entries by use: which are linked nowhere, which connections
// refer to one, which are due for rotation and which were used lately. The helpers build entries
// and connections holding just the fields these rules read, and results are compared by name. Time
// is passed in as offsets from one fixed instant, so window edges can be tested to the second
// without waiting.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'765'000'000, QTimeZone::utc());

// Without a second argument the entry has no last use at all, which the tests treat as never used.
VaultItem entry(const char* name, std::optional<QDateTime> used = {})
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QString::fromLatin1(name);
    item.lastUsedAt = used;
    return item;
}

QStringList names(const QList<VaultItem>& items)
{
    QStringList list;
    for (const VaultItem& item : items) list.append(item.name);
    return list;
}

SSHConnection connection(std::optional<QUuid> password, std::optional<QUuid> key, std::optional<OnConnectAnswer> answer)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.vaultPasswordId = password;
    c.vaultKeyId = key;
    c.onConnectAnswer = answer;
    return c;
}

} // namespace

TEST(VaultUsage, TrackingStartsOnceAndHoldsNotUsedAnywhereEmptyForThirtyDays)
{
    const VaultItem never = entry("never");
    const VaultItem used = entry("used", t0.addYears(-2)); // used once, however long ago
    const VaultItem linked = entry("linked");
    const VaultItem answer = entry("answer");
    // One entry is reached as a password and one only through the on-connect answer; both must
    // count as in use.
    const QList<SSHConnection> connections{
        connection(linked.id, std::nullopt, OnConnectAnswer::connectionPassword()),
        connection(std::nullopt, std::nullopt, OnConnectAnswer::vault(answer.id)),
        connection(QUuid::createUuid(), std::nullopt, std::nullopt), // names an entry that is gone
    };
    const QList<VaultItem> items{never, used, linked, answer};

    // The calls below depend on this order: the first replaces the bad value with t0, and the one
    // 400 days later must still return t0, not its own time.
    UserDefaults::setValue(QStringLiteral("vorel.vaultUsageTrackingSince"), QStringLiteral("not a date"));
    EXPECT_EQ(vaultUsageTrackingSince(t0), t0); // a value of another type is replaced
    EXPECT_EQ(vaultUsageTrackingSince(t0.addDays(400)), t0);
    // The wait is 30 * 86'400 = 2'592'000 seconds from the stored start. One second short gives an
    // empty list; at the full count the unused, unlinked entry appears.
    EXPECT_TRUE(vaultItemsNotUsedAnywhere(items, connections, t0.addSecs(2'592'000 - 1)).isEmpty());
    EXPECT_EQ(names(vaultItemsNotUsedAnywhere(items, connections, t0.addSecs(2'592'000))), QStringList{"never"});
    EXPECT_TRUE(vaultItemsNotUsedAnywhere(items, connections, t0.addSecs(-10)).isEmpty()); // a start in the future
}

TEST(VaultUsage, ReferencesAndTheConnectionsThatUseAnEntry)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const SSHConnection both = connection(a, a, OnConnectAnswer::vault(b));
    const SSHConnection none = connection(std::nullopt, std::nullopt, OnConnectAnswer::connectionPassword());
    // References keep duplicates and come in the order password, key, answer.
    EXPECT_EQ(vaultReferences(both), (QList<QUuid>{a, a, b}));
    EXPECT_TRUE(vaultReferences(none).isEmpty());
    const QList<SSHConnection> users = connectionsUsingVaultItem(a, {none, both, none});
    ASSERT_EQ(users.size(), 1); // password and key: listed once
    EXPECT_EQ(users.first().id, both.id);
}

TEST(VaultUsage, RotationAndRecentUseFollowTheirWindows)
{
    const QDateTime now = t0;
    const auto rotating = [&](const char* name, std::optional<qint64> days, std::optional<QDateTime> updated) {
        VaultItem item = entry(name);
        item.rotationDays = days;
        item.updatedAt = updated;
        return item;
    };
    // An entry is due once its age reaches its rotation days, so 30 of 30 counts and 29 does not.
    // Zero or negative days never make one due, even at 400 days old.
    const QList<VaultItem> rotation{
        rotating("due", 30, now.addDays(-30)),      // exactly the number of days
        rotating("early", 30, now.addDays(-29)),
        rotating("zero", 0, now.addDays(-400)),
        rotating("negative", -1, now.addDays(-400)),
        rotating("no date", 1, std::nullopt),
        rotating("no rule", std::nullopt, now.addDays(-400)),
    };
    EXPECT_EQ(names(vaultItemsNeedingRotation(rotation, now)), QStringList{"due"});

    const QList<VaultItem> recent{
        entry("edge", now.addSecs(-30 * 86'400)),       // exactly 30 days: left out
        entry("inside", now.addSecs(-30 * 86'400 + 1)),
        entry("never"),
        entry("same 1", now.addSecs(-60)),
        entry("newest", now),
        entry("same 2", now.addSecs(-60)),
    };
    // Newest use comes first, and the two entries tied at 60 seconds ago keep their input order.
    EXPECT_EQ(names(vaultItemsRecentlyUsed(recent, 30, now)), (QStringList{"newest", "same 1", "same 2", "inside"}));
}
