// The vault entry record: every field read and written exactly, and the
// values derived from it.
#include "Core/DataDirectory.h"
#include "Core/StoreFile.h"
#include "Vault/VaultHistoryEntry.h"
#include "Vault/VaultItem.h"
#include "Vault/VaultStore.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

QDateTime utc(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc());
}

// An entry with all its optional fields set. Each call makes a new id, so two results are separate
// entries even though the rest is equal.
VaultItem fullItem()
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("Deploy");
    item.username = QStringLiteral("ci");
    item.url = QStringLiteral("https://ci.example");
    item.kind = VaultKind::sshKey;
    item.group = QStringLiteral("Infra/Keys");
    item.updatedAt = utc(2024, 3, 1, 12, 0, 5);
    item.lastUsedAt = utc(2024, 3, 2, 8, 30);
    item.publicKey = QStringLiteral("ssh-ed25519 AAAAC3Nza ci@example");
    item.rotationDays = 90;
    item.hasTOTP = true;
    return item;
}

} // namespace

TEST(VaultItemRecord, EveryFieldRoundTripsAndOptionalsAreWrittenOnlyWhenPresent)
{
    const VaultItem item = fullItem();
    const QJsonObject object = item.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical whatever order
    // toJson inserts them in. All 11 fields are present here.
    EXPECT_EQ(object.keys(), (QStringList{"group", "hasTOTP", "id", "kind", "lastUsedAt", "name", "publicKey",
                                          "rotationDays", "updatedAt", "url", "username"}));
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), json::uuidString(item.id));
    EXPECT_EQ(object.value(QStringLiteral("kind")).toString(), QStringLiteral("sshKey"));
    EXPECT_EQ(object.value(QStringLiteral("updatedAt")).toString(), QStringLiteral("2024-03-01T12:00:05Z"));
    EXPECT_EQ(object.value(QStringLiteral("rotationDays")).toInt(), 90);
    EXPECT_EQ(VaultItem::fromJson(object), item);

    // Only "id" and "name": a password entry in "General" with nothing else.
    const QJsonObject minimal{{QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces).toLower()},
                              {QStringLiteral("name"), QStringLiteral("Bare")}};
    const VaultItem bare = VaultItem::fromJson(minimal);
    EXPECT_EQ(bare.id, item.id); // lower-case UUIDs are the same identity
    EXPECT_EQ(bare.kind, VaultKind::password);
    EXPECT_EQ(bare.group, QStringLiteral("General"));
    EXPECT_EQ(bare.username, QString());
    EXPECT_EQ(bare.url, QString());
    EXPECT_EQ(bare.publicKey, QString());
    // Checks four things at once: the three optionals are unset and the hasTOTP flag is false.
    EXPECT_FALSE(bare.updatedAt || bare.lastUsedAt || bare.rotationDays || bare.hasTOTP);
    // Of the 11 keys, only the three unset optionals, lastUsedAt, rotationDays and updatedAt, are
    // left out, which leaves 8. Empty strings and a false flag are still written.
    EXPECT_EQ(bare.toJson().keys(),
              (QStringList{"group", "hasTOTP", "id", "kind", "name", "publicKey", "url", "username"}));

    // "General" replaces a missing group only. A group that is present but empty stays empty.
    QJsonObject emptyGroup = minimal;
    emptyGroup.insert(QStringLiteral("group"), QString());
    EXPECT_EQ(VaultItem::fromJson(emptyGroup).group, QString());

    // Each case spoils one field of an otherwise valid object: an unknown kind, a number given as
    // text, text given as a number, and a null id. Decoding must throw rather than fall back to a
    // default, even for fields that may be absent.
    for (const auto& [key, value] : {std::pair{"kind", QJsonValue(QStringLiteral("totp"))},
                                     std::pair{"rotationDays", QJsonValue(QStringLiteral("90"))},
                                     std::pair{"username", QJsonValue(3)}, std::pair{"id", QJsonValue()}}) {
        SCOPED_TRACE(key);
        QJsonObject broken = item.toJson();
        broken.insert(QLatin1String(key), value);
        EXPECT_THROW(VaultItem::fromJson(broken), JsonDecodeError);
    }
}

// The file is written directly, loaded and changed through one VaultStore, then read by a second
// one. The entry without rotationDays and updatedAt shows that unset values survive the trip as
// well.
TEST(VaultItemRecord, TheStoreKeepsEveryFieldThroughALoadAndASave)
{
    const VaultItem item = fullItem();
    VaultItem other = fullItem();
    other.name = QStringLiteral("Another");
    other.rotationDays.reset();
    other.updatedAt.reset();
    const QString path = QDir(dataDirectory()).filePath(QStringLiteral("vault.json"));
    // Must come before the first VaultStore is constructed, since its items are checked right
    // after construction with no separate load call.
    ASSERT_TRUE(StoreFile::write(path, json::encode(QJsonArray{item.toJson(), other.toJson()})));
    {
        VaultStore vault;
        ASSERT_EQ(vault.items().size(), 2);
        // The file lists "Deploy" first, but the store holds "Another" at index 0 and "Deploy" at
        // index 1. The new name, "Another one", keeps that order after the reload.
        EXPECT_EQ(vault.items().at(1), item);
        VaultItem renamed = vault.items().at(0);
        renamed.name = QStringLiteral("Another one");
        // The id is already in the list, so the entry is replaced and not added; the reloaded
        // store still has two.
        vault.upsert(renamed, QString(), false); // saves the whole file
    }
    VaultStore reloaded;
    ASSERT_EQ(reloaded.items().size(), 2);
    EXPECT_EQ(reloaded.items().at(1), item);
    // Only the name differs from what was written at the start. In particular, upsert does not
    // fill in updatedAt, which stays unset.
    VaultItem expected = other;
    expected.name = QStringLiteral("Another one");
    EXPECT_EQ(reloaded.items().at(0), expected);
    // Looks at the raw JSON because the decoded item alone would not show whether an unset value
    // was left out of the file or written in some other form.
    const QJsonArray stored = json::parse(StoreFile::read(path).bytes).array();
    EXPECT_FALSE(stored.at(0).toObject().contains(QStringLiteral("rotationDays")));
    EXPECT_FALSE(stored.at(0).toObject().contains(QStringLiteral("updatedAt")));
}

TEST(VaultItemRecord, DerivedTextsAndAge)
{
    VaultItem item;
    item.name = QStringLiteral("x");
    struct Subtitle {
        VaultKind kind;
        const char* username;
        const char* url;
        const char* expected;
    };
    // An SSH key or a note shows its fixed label even with a username set. A password shows its
    // username and an API key its URL, each falling back to the label when that is empty.
    for (const Subtitle& c : {Subtitle{VaultKind::password, "", "", "Password"},
                              Subtitle{VaultKind::password, "bob", "", "bob"},
                              Subtitle{VaultKind::sshKey, "bob", "", "SSH key"},
                              Subtitle{VaultKind::apiKey, "", "", "API key"},
                              Subtitle{VaultKind::apiKey, "", "api.example", "api.example"},
                              Subtitle{VaultKind::note, "bob", "u", "Secure note"}}) {
        item.kind = c.kind;
        item.username = QString::fromLatin1(c.username);
        item.url = QString::fromLatin1(c.url);
        EXPECT_EQ(item.subtitle(), QString::fromLatin1(c.expected)) << c.expected;
    }

    // The last case above left "bob" here. A username takes precedence in loginIdentity, so it
    // would hide every result derived from the name.
    item.username.clear();
    // The name counts as an identity if, once trimmed, it looks like a mail address: something
    // before the @, no inner spaces and a dot in the domain. So "ann@localhost" gives nothing,
    // while the doubled @ is let through unchanged.
    for (const auto& [name, identity] :
         {std::pair{" \tann@mail.example ", "ann@mail.example"}, std::pair{"ann@localhost", ""},
          std::pair{"ann smith@mail.example", ""}, std::pair{"@mail.example", ""},
          std::pair{"ann@@mail.example", "ann@@mail.example"}, std::pair{"plain", ""}}) {
        item.name = QString::fromLatin1(name);
        EXPECT_EQ(item.loginIdentity(), QString::fromLatin1(identity)) << name;
    }
    item.username = QStringLiteral("given");
    EXPECT_EQ(item.loginIdentity(), QStringLiteral("given"));

    // One fixed moment serves both as the reference and as the base of each age, so the results do
    // not depend on when the test runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    item.updatedAt.reset();
    // Without an update time the age is unset, which is different from 0 days.
    EXPECT_FALSE(item.daysSinceUpdate(now));
    // Age counts full 24-hour periods, rounded down, not calendar dates: 23 hours give 0 and 25
    // hours give 1, even if midnight has passed in between.
    item.updatedAt = now.addSecs(-23 * 3600);
    EXPECT_EQ(item.daysSinceUpdate(now), 0);
    item.updatedAt = now.addSecs(-25 * 3600);
    EXPECT_EQ(item.daysSinceUpdate(now), 1);
    item.updatedAt = now.addDays(-30);
    EXPECT_EQ(item.daysSinceUpdate(now), 30);

    EXPECT_EQ(item.historyAccount(), item.secretAccount() + QStringLiteral(".history"));
    // Comparing the lists also checks the order of the entries, here newest first.
    const QList<VaultHistoryEntry> history{{QStringLiteral("old"), utc(2024, 1, 1)}, {QStringLiteral("older"), utc(2023, 1, 1)}};
    EXPECT_EQ(decodeVaultHistory(encodeVaultHistory(history)), history);
    // An entry with a secret but no time is refused as a whole, not given a default time.
    EXPECT_THROW(decodeVaultHistory(QJsonArray{QJsonObject{{QStringLiteral("secret"), QStringLiteral("s")}}}),
                 JsonDecodeError);
}
