// The vault store's entry rules and its keyring side, against a real
// gnome-keyring on a private bus.
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/KeyringWorker.h"
#include "Core/StoreFile.h"
#include "Vault/VaultStore.h"
#include "support/FileWriteWatch.h"
#include "support/FrozenProcess.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// Used in both directions: to put a file in place before a store is built, and to look at what a
// store has written.
QString dataFile(const QString& name)
{
    return QDir(dataDirectory()).filePath(name);
}

// Gives the raw bytes, so that comparing before and after shows that a file's content was left
// alone, down to its formatting.
QByteArray fileBytes(const QString& path)
{
    return StoreFile::read(path).bytes;
}

// Each call makes a new id, so entries with equal names are still different entries. No dates or
// seed flag are set, which lets a test see what the store adds.
VaultItem entry(const QString& name, const QString& group = QStringLiteral("General"))
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.group = group;
    return item;
}

// The keyring's own view of an item, through secret-tool.
std::string lookup(const KeyringFixture& keyring, const QString& account)
{
    return keyring.secretTool({"lookup", "service", keychainServiceName.toStdString(), "account", account.toStdString()})
        .output;
}

const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'765'000'000, QTimeZone::utc());

} // namespace

TEST(VaultStore, UpsertDatesGroupsAndOrderFollowTheRules)
{
    KeyringFixture keyring;
    VaultStore vault;
    QDateTime clock = t0;
    // The store reads the time through this reference, so assigning to `clock` moves its time
    // without waiting.
    vault.setClock([&] { return clock; });

    // A group of nothing but spaces counts as no group and becomes General, while "  Work/Sub "
    // further down only loses its outer spaces.
    VaultItem a = entry(QStringLiteral("beta"), QStringLiteral("   "));
    ASSERT_TRUE(upsertAndWait(vault, a, QStringLiteral("s1")).done);
    EXPECT_EQ(vault.item(a.id)->updatedAt, t0);            // a new secret: now
    EXPECT_EQ(vault.item(a.id)->group, QStringLiteral("General"));
    EXPECT_EQ(lookup(keyring, a.secretAccount()), "s1");

    VaultItem b = entry(QStringLiteral("Alpha"), QStringLiteral("  Work/Sub "));
    ASSERT_TRUE(upsertAndWait(vault, b, QString()).done);
    EXPECT_FALSE(vault.item(b.id)->updatedAt);               // no secret: as given
    EXPECT_EQ(vault.item(b.id)->group, QStringLiteral("Work/Sub"));
    ASSERT_TRUE(upsertAndWait(vault, entry(QStringLiteral("alpha")), QString()).done);
    QStringList names;
    for (const VaultItem& item : vault.items()) names.append(item.name);
    // They went in as beta, Alpha, alpha, so this order comes from sorting by name and not from
    // insertion. The two alphas have different ids and don't replace each other.
    EXPECT_EQ(names, (QStringList{"Alpha", "alpha", "beta"}));

    // Metadata alone keeps the stored dates, whatever the given entry holds.
    clock = t0.addSecs(100);
    vault.markUsed(a.id);
    // The copy is given wrong dates on purpose: one three years old and one missing. The empty
    // secret in the call below means "no new secret", so the store must keep its own dates and
    // leave the keyring item as it is.
    VaultItem edited = *vault.item(a.id);
    edited.name = QStringLiteral("beta 2");
    edited.updatedAt = t0.addYears(-3);
    edited.lastUsedAt.reset();
    clock = t0.addSecs(200);
    ASSERT_TRUE(upsertAndWait(vault, edited, QString()).done);
    EXPECT_EQ(vault.item(a.id)->updatedAt, t0);
    EXPECT_EQ(vault.item(a.id)->lastUsedAt, t0.addSecs(100));
    EXPECT_EQ(lookup(keyring, a.secretAccount()), "s1");

    // A new secret: updatedAt now, lastUsedAt kept.
    ASSERT_TRUE(upsertAndWait(vault, edited, QStringLiteral("s2")).done);
    EXPECT_EQ(vault.item(a.id)->updatedAt, t0.addSecs(200));
    EXPECT_EQ(vault.item(a.id)->lastUsedAt, t0.addSecs(100));

    // A restored backup brings its own dates, absent ones too.
    VaultItem restored = edited;
    restored.updatedAt.reset();
    restored.lastUsedAt = t0.addDays(-1);
    ASSERT_TRUE(upsertAndWait(vault, restored, QStringLiteral("s3"), true).done);
    EXPECT_FALSE(vault.item(a.id)->updatedAt);
    EXPECT_EQ(vault.item(a.id)->lastUsedAt, t0.addDays(-1));

    // What is on disk is what the store holds.
    VaultStore reloaded;
    waitUntilLoaded(reloaded);
    EXPECT_EQ(reloaded.items().size(), 3);
    // Only lastUsedAt is compared: loading may fill in a missing updatedAt from the keyring, so
    // that date can differ from the first store's.
    EXPECT_EQ(reloaded.item(a.id)->lastUsedAt, t0.addDays(-1));
}

TEST(VaultStore, UsageIsMarkedAtMostOnceAMinute)
{
    VaultStore vault;
    QDateTime clock = t0;
    vault.setClock([&] { return clock; });
    const VaultItem a = entry(QStringLiteral("a"));
    upsertAndWait(vault, a, QString());
    // Each pair is the second of the mark and the second expected to be stored. The minute runs
    // from the last stored mark: 59 is too soon after 0, 60 is just enough, 119 is only 59 after
    // 60, and 121 is 61 after it. Clock minutes play no part: t0 lies 40 s into one, so second 59
    // is already in the next minute and is still refused.
    const std::pair<qint64, qint64> marks[] = {{0, 0}, {59, 0}, {60, 60}, {119, 60}, {121, 121}};
    for (const auto& [at, expected] : marks) {
        clock = t0.addSecs(at);
        vault.markUsed(a.id);
        EXPECT_EQ(vault.item(a.id)->lastUsedAt, t0.addSecs(expected)) << at;
    }
    vault.markUsed(QUuid::createUuid()); // nobody: nothing
    EXPECT_EQ(vault.items().size(), 1);
}

// A record that cannot be decoded costs that record only; the file as it was
// is kept beside the new one and reaches the start-up alert.
TEST(VaultStore, ARecordThatCannotBeDecodedIsSkippedAndTheFileCopiedAside)
{
    // The second record has no name, the third a kind the store doesn't know, the fourth an id
    // that is no UUID. A missing group is no obstacle: "also kept" has none either and survives.
    const QByteArray vaultJson = R"([
        {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "kept", "group": "Work"},
        {"id": "0D7D4D8C-2A5F-4C2B-9F0E-5E9A8E8C1A11"},
        {"id": "5B1C0E43-7C8A-4E57-9F6B-2E3B9C1D0A22", "name": "odd kind", "kind": "passkey"},
        {"id": "not-a-uuid", "name": "bad id"},
        {"id": "9A4B7D1E-3F2C-4B8A-8E6D-1C2B3A4D5E66", "name": "also kept", "rotationDays": 90}
    ])";
    // The 7 is no string and is dropped. The names around it keep their file order, Zeta before
    // Alpha, whereas entries are sorted.
    const QByteArray groupsJson = R"(["Zeta", 7, "Alpha"])";
    ASSERT_TRUE(StoreFile::write(dataFile("vault.json"), vaultJson));
    ASSERT_TRUE(StoreFile::write(dataFile("vault-groups.json"), groupsJson));

    // There is no wait here because the constructor itself reads both files; what waitUntilLoaded
    // waits for is the keyring's part.
    VaultStore vault;
    ASSERT_EQ(vault.items().size(), 2);
    EXPECT_EQ(vault.items().at(0).name, QStringLiteral("also kept"));
    EXPECT_EQ(vault.items().at(0).rotationDays, 90);
    EXPECT_EQ(vault.items().at(1).name, QStringLiteral("kept"));
    EXPECT_EQ(vault.customGroups(), (QStringList{"Zeta", "Alpha"}));

    // Both originals are kept whole, and the alert's list names them.
    ASSERT_EQ(vault.setAsideFiles().size(), 2);
    EXPECT_EQ(fileBytes(vault.setAsideFiles().at(0)), vaultJson);
    EXPECT_EQ(fileBytes(vault.setAsideFiles().at(1)), groupsJson);
    // The unqualified call is the free function, whose list is shared beyond this one store; the
    // member lists only what this store set aside.
    for (const QString& path : vault.setAsideFiles()) EXPECT_TRUE(setAsideFiles().contains(path));
    // The file itself is still there until the store writes.
    EXPECT_EQ(fileBytes(dataFile("vault.json")), vaultJson);

    // Once written again, both files hold what the store kept.
    vault.moveItem(vault.items().at(1).id, QStringLiteral("Home"));
    vault.createGroup(QStringLiteral("Fresh"));
    VaultStore reloaded;
    EXPECT_EQ(reloaded.customGroups(), (QStringList{"Zeta", "Alpha", "Fresh"}));
    EXPECT_EQ(reloaded.items().size(), 2);
    EXPECT_TRUE(reloaded.setAsideFiles().isEmpty());
}

TEST(VaultStore, SecretsSeedsAndHistoryGoWithTheirEntry)
{
    KeyringFixture keyring;
    const VaultItem a = entry(QStringLiteral("mail"));
    {
        // This store ends with the block, so the one built after it can know the entry only from
        // the file and the keyring.
        VaultStore vault;
        ASSERT_TRUE(upsertAndWait(vault, a, QStringLiteral("first")).done);
        // Only the blanks around the link are cut: setTOTP keeps the whole link, whereas an import
        // stores just the secret inside it.
        ASSERT_TRUE(setTOTPAndWait(vault, QStringLiteral(" otpauth://totp/x?secret=JBFHX9CSUMMI2IFV \n"), a.id).done);
        EXPECT_TRUE(vault.item(a.id)->hasTOTP);
        // A rotation: the old secret into the history, then the new one.
        std::optional<VaultWriteResult> pushed;
        // Pushing first means that a refused push stops the rotation while the old secret is still
        // in its place.
        vault.pushHistory(QStringLiteral("first"), a.id, nullptr, [&](const VaultWriteResult& r) { pushed = r; });
        ASSERT_TRUE(spinUntil([&] { return pushed.has_value(); }));
        ASSERT_TRUE(pushed->done);
        // `a` was made before the seed was set and still says hasTOTP is false, so the stored
        // entry is handed back instead.
        ASSERT_TRUE(upsertAndWait(vault, *vault.item(a.id), QStringLiteral("second")).done);
    }
    EXPECT_EQ(lookup(keyring, a.secretAccount()), "second");
    EXPECT_EQ(lookup(keyring, a.totpAccount()), "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");

    VaultStore vault;
    waitUntilLoaded(vault);
    ASSERT_TRUE(vault.item(a.id));
    EXPECT_TRUE(vault.item(a.id)->hasTOTP);
    // The outer optional tells whether the callback has run, the inner one whether there was a
    // code. With a single optional, "no code" would look like "no answer yet".
    std::optional<std::optional<TOTP::Code>> code;
    vault.currentTOTP(a.id, nullptr, [&](std::optional<TOTP::Code> c) { code = c; });
    ASSERT_TRUE(spinUntil([&] { return code.has_value(); }));
    // The keyring holds a link, yet the code must equal the one made from the bare seed, so the
    // link is taken apart when it is read.
    EXPECT_EQ(*code, TOTP::code(QStringLiteral("JBFHX9CSUMMI2IFV"), QDateTime::currentDateTimeUtc()));
    std::optional<std::optional<QList<VaultHistoryEntry>>> history;
    vault.history(a.id, nullptr, [&](std::optional<QList<VaultHistoryEntry>> h) { history = h; });
    ASSERT_TRUE(spinUntil([&] { return history.has_value(); }));
    ASSERT_TRUE(*history);
    // One entry only: storing "second" adds nothing to the history by itself, so whoever changes a
    // secret has to call pushHistory.
    ASSERT_EQ((*history)->size(), 1);
    EXPECT_EQ((*history)->first().secret, QStringLiteral("first"));

    // A blank seed deletes it.
    ASSERT_TRUE(setTOTPAndWait(vault, QStringLiteral("  \t"), a.id).done);
    EXPECT_FALSE(vault.item(a.id)->hasTOTP);
    EXPECT_EQ(lookup(keyring, a.totpAccount()), "");
    // The seed is set again so that the delete has a secret, a seed and a history to remove, all
    // three of which are looked up afterwards.
    ASSERT_TRUE(setTOTPAndWait(vault, QStringLiteral("JBFHX9CSUMMI2IFV"), a.id).done);

    const VaultDeleteReport report = deleteAndWait(vault, a.id);
    EXPECT_TRUE(report.allDeleted());
    EXPECT_FALSE(vault.item(a.id));
    for (const QString& account : {a.secretAccount(), a.totpAccount(), a.historyAccount()})
        EXPECT_EQ(lookup(keyring, account), "") << account.toStdString();
    VaultStore reloaded;
    EXPECT_TRUE(reloaded.items().isEmpty());
}

TEST(VaultStore, AWriteTheKeyringRefusesLeavesTheEntryAsItWas)
{
    KeyringFixture keyring;
    VaultStore vault;
    VaultItem a = entry(QStringLiteral("kept"));
    ASSERT_TRUE(upsertAndWait(vault, a, QStringLiteral("old")).done);
    const QByteArray before = fileBytes(dataFile("vault.json"));

    keyring.lock();
    const VaultItem fresh = entry(QStringLiteral("fresh"));
    // The secret must reach the keyring before the entry is kept, so a refusal leaves no entry
    // without its secret.
    const VaultWriteResult refusedNew = upsertAndWait(vault, fresh, QStringLiteral("pw"));
    EXPECT_FALSE(refusedNew.done);
    EXPECT_TRUE(refusedNew.message.contains(QStringLiteral("“fresh”"))) << refusedNew.message.toStdString();
    EXPECT_FALSE(vault.item(fresh.id));

    // The new name and the new secret succeed or fail together: the refused secret takes the
    // rename with it, in memory and on disk.
    VaultItem renamed = a;
    renamed.name = QStringLiteral("renamed");
    EXPECT_FALSE(upsertAndWait(vault, renamed, QStringLiteral("new")).done);
    EXPECT_EQ(vault.item(a.id)->name, QStringLiteral("kept"));
    EXPECT_EQ(fileBytes(dataFile("vault.json")), before);

    // A seed for an id nobody has is never written.
    const QUuid nobody = QUuid::createUuid();
    // Unlocked first, so that the refusal below can only come from the unknown id and not from the
    // lock.
    keyring.unlock();
    EXPECT_FALSE(vault.setTOTP(QStringLiteral("JBFHX9CSUMMI2IFV"), nobody));
    // The account name is derived from the entry's id, so a bare item with this id is enough to
    // find where a seed would have gone.
    VaultItem probe;
    probe.id = nobody;
    // Waiting for the queue to empty makes the lookup meaningful: a write still under way would
    // otherwise be missed.
    spinUntil([&] { return vault.keyring().pendingCount() == 0; });
    EXPECT_EQ(lookup(keyring, probe.totpAccount()), "");
    EXPECT_EQ(lookup(keyring, a.secretAccount()), "old");
}

TEST(VaultStore, AnEntryWhoseSecretsCouldNotBeRemovedStaysAndIsNamed)
{
    KeyringFixture keyring;
    VaultStore vault;
    const VaultItem a = entry(QStringLiteral("stubborn"));
    const VaultItem b = entry(QStringLiteral("other"));
    ASSERT_TRUE(upsertAndWait(vault, a, QStringLiteral("pw")).done);
    ASSERT_TRUE(upsertAndWait(vault, b, QStringLiteral("pw2")).done);

    keyring.lock();
    const VaultDeleteReport one = deleteAndWait(vault, a.id);
    EXPECT_FALSE(one.allDeleted());
    ASSERT_EQ(one.kept.size(), 1);
    EXPECT_EQ(one.kept.first().id, a.id);
    EXPECT_TRUE(one.message.contains(QStringLiteral("“stubborn”"))) << one.message.toStdString();
    // The entry must outlive its failed delete, for it holds the id from which the keyring
    // accounts are named. Without it nothing in the vault would lead to the secrets left behind.
    EXPECT_TRUE(vault.item(a.id));

    std::optional<VaultDeleteReport> all;
    vault.deleteAll(nullptr, [&](const VaultDeleteReport& r) { all = r; });
    ASSERT_TRUE(spinUntil([&] { return all.has_value(); }));
    // The first failure doesn't end the run: both entries are tried and both are reported as kept.
    EXPECT_EQ(all->kept.size(), 2);
    EXPECT_EQ(vault.items().size(), 2);

    keyring.unlock();
    EXPECT_TRUE(deleteAndWait(vault, a.id).allDeleted());
    // Cleared so that the wait below can't be satisfied by the earlier report.
    all.reset();
    vault.deleteAll(nullptr, [&](const VaultDeleteReport& r) { all = r; });
    ASSERT_TRUE(spinUntil([&] { return all.has_value(); }));
    EXPECT_TRUE(all->allDeleted());
    EXPECT_TRUE(vault.items().isEmpty());
    EXPECT_EQ(lookup(keyring, b.secretAccount()), "");
}

TEST(VaultStore, HistoryKeepsFiveNewestFirstAndIsNeverReplacedWhenUnreadable)
{
    KeyringFixture keyring;
    VaultStore vault;
    const VaultItem a = entry(QStringLiteral("site"));
    ASSERT_TRUE(upsertAndWait(vault, a, QStringLiteral("current")).done);
    const auto push = [&](const QString& previous) {
        std::optional<VaultWriteResult> result;
        vault.pushHistory(previous, a.id, nullptr, [&](const VaultWriteResult& r) { result = r; });
        spinUntil([&] { return result.has_value(); });
        return result.value_or(VaultWriteResult{});
    };
    // The marker keeps a history that couldn't be read, or a callback that never came, apart from
    // a history that is merely empty.
    const auto stored = [&] {
        std::optional<std::optional<QList<VaultHistoryEntry>>> history;
        vault.history(a.id, nullptr, [&](std::optional<QList<VaultHistoryEntry>> h) { history = h; });
        spinUntil([&] { return history.has_value(); });
        QStringList secrets;
        if (history && *history)
            for (const VaultHistoryEntry& e : **history) secrets.append(e.secret);
        else
            secrets.append(QStringLiteral("<unreadable>"));
        return secrets;
    };

    // An empty previous secret is a success with nothing to do, so a first-ever secret needs no
    // special case in the caller.
    EXPECT_TRUE(push(QString()).done);
    EXPECT_EQ(lookup(keyring, a.historyAccount()), ""); // nothing written
    push("first");
    push("second");
    // A secret equal to the newest one is not added again. Only the newest is compared: "first"
    // below is added although it is already further down.
    push("second");
    EXPECT_EQ(stored(), (QStringList{"second", "first"}));
    push("first");
    EXPECT_EQ(stored(), (QStringList{"first", "second", "first"}));
    // From first, second, first the list grows to five with "3" and "4". Then "5" pushes out the
    // oldest "first" and "6" pushes out "second", which leaves 6, 5, 4, 3, first.
    for (const char* s : {"3", "4", "5", "6"}) push(QString::fromLatin1(s));
    EXPECT_EQ(stored(), (QStringList{"6", "5", "4", "3", "first"}));

    // History that was read but cannot be decoded is replaced.
    keyring.secretTool({"store", "--label=h", "service", keychainServiceName.toStdString(), "account",
                        a.historyAccount().toStdString()},
                       "{not a list");
    // Damaged content reads as an empty list and not as unreadable, which is what allows the next
    // push to replace it.
    EXPECT_EQ(stored(), QStringList());
    EXPECT_TRUE(push("7").done);
    EXPECT_EQ(stored(), QStringList{"7"});

    // History that could not be read is never written over.
    keyring.lock();
    const VaultWriteResult refused = push("8");
    EXPECT_FALSE(refused.done);
    EXPECT_FALSE(refused.message.isEmpty());
    EXPECT_EQ(stored(), QStringList{"<unreadable>"});
    keyring.unlock();
    // Once unlocked the history is still just "7": the refused "8" was neither written nor kept
    // for later.
    EXPECT_EQ(stored(), QStringList{"7"});
}

// Loading looks at the items' presence only: a locked keyring still answers
// and shows no prompt; a keyring that does not answer changes nothing.
TEST(VaultStore, LoadingNeverPromptsAndAKeyringThatCannotBeAskedChangesNoFlag)
{
    KeyringFixture keyring;
    keyring.countPrompts();
    VaultItem seeded = entry(QStringLiteral("seeded"));
    VaultItem claims = entry(QStringLiteral("claims a seed"));
    VaultItem quiet = entry(QStringLiteral("quiet"));
    {
        VaultStore vault;
        ASSERT_TRUE(upsertAndWait(vault, seeded, QStringLiteral("a")).done);
        ASSERT_TRUE(upsertAndWait(vault, claims, QStringLiteral("b")).done);
        ASSERT_TRUE(upsertAndWait(vault, quiet, QStringLiteral("c")).done);
    }
    // Flags written by hand that disagree with the keyring, and one date missing.
    seeded.hasTOTP = false;
    claims.hasTOTP = true;
    quiet.hasTOTP = false;
    // Stored past the vault, because setTOTP would also set the flag and the two would agree
    // again.
    keyring.secretTool({"store", "--label=s", "service", keychainServiceName.toStdString(), "account",
                        seeded.totpAccount().toStdString()},
                       "JBFHX9CSUMMI2IFV");
    const auto writeVault = [&] {
        QJsonArray array;
        for (const VaultItem& item : {seeded, claims, quiet}) array.append(item.toJson());
        ASSERT_TRUE(StoreFile::write(dataFile("vault.json"), json::encode(array)));
    };
    // The store that wrote the real entries is already gone, so it can't write over this hand-made
    // file.
    writeVault();

    // A keyring that never answers: nothing changes, nothing is written.
    {
        // The short limit of 300 ms keeps the test from waiting long for a process that stands
        // still. The worker is declared before the store that uses it and so outlives it, and the
        // block ends the freeze before lock() needs the keyring again.
        KeyringWorker slow(std::chrono::milliseconds(300));
        FrozenProcess frozen(keyring.keyringPid());
        const QByteArray before = fileBytes(dataFile("vault.json"));
        VaultStore vault(slow);
        waitUntilLoaded(vault);
        EXPECT_FALSE(vault.item(seeded.id)->hasTOTP);
        EXPECT_TRUE(vault.item(claims.id)->hasTOTP);
        EXPECT_FALSE(vault.item(quiet.id)->updatedAt);
        EXPECT_EQ(fileBytes(dataFile("vault.json")), before);
    }

    // Locked before the store is built, so each correction below comes from what a locked keyring
    // still tells: which items exist and when they were dated, not what they contain.
    keyring.lock();
    VaultStore vault;
    waitUntilLoaded(vault);
    EXPECT_TRUE(vault.item(seeded.id)->hasTOTP);
    EXPECT_FALSE(vault.item(claims.id)->hasTOTP);
    EXPECT_FALSE(vault.item(quiet.id)->hasTOTP);
    ASSERT_TRUE(vault.item(quiet.id)->updatedAt); // the keyring's date of the secret
    // Badges on a locked keyring show nothing and ask nothing.
    std::optional<std::optional<TOTP::Code>> code;
    vault.currentTOTP(seeded.id, nullptr, [&](std::optional<TOTP::Code> c) { code = c; });
    ASSERT_TRUE(spinUntil([&] { return code.has_value(); }));
    EXPECT_FALSE(*code);
    // Counting began at the top of the test, so this covers the loads as well as the request for a
    // code.
    EXPECT_EQ(keyring.promptCount(), 0);
    // A second load finds nothing to change.
    const QByteArray settled = fileBytes(dataFile("vault.json"));
    VaultStore again;
    waitUntilLoaded(again);
    EXPECT_EQ(fileBytes(dataFile("vault.json")), settled);
}

TEST(VaultStore, EntriesThatShareAnIdAreGivenTheirOwnWithCopiesOfTheirKeyringItems)
{
    KeyringFixture keyring;
    // In file order "zeta" comes first, though the name order puts it last.
    VaultItem zeta = entry(QStringLiteral("zeta"));
    zeta.updatedAt = t0;
    zeta.hasTOTP = true;
    // A copy of zeta, id included, so both entries lead to the same three keyring accounts.
    VaultItem alpha = zeta;
    alpha.name = QStringLiteral("alpha");
    alpha.username = QStringLiteral("ann");
    const VaultItem other = entry(QStringLiteral("other"));
    const QUuid shared = zeta.id;
    const QByteArray history = R"([{"replacedAt":"2025-01-01T00:00:00Z","secret":"older"}])";
    const auto store = [&](const QString& account, const QByteArray& value) {
        keyring.secretTool({"store", "--label=v", "service", keychainServiceName.toStdString(), "account",
                            account.toStdString()},
                           value.toStdString());
    };
    store(zeta.secretAccount(), "s3cret");
    store(zeta.totpAccount(), "JBFHX9CSUMMI2IFV");
    store(zeta.historyAccount(), history);
    QJsonArray array;
    // The first entry in the file keeps the shared id and the later one gets a new id. Here that
    // is zeta, though alpha comes first once sorted, so the choice can't be made from the sorted
    // list.
    for (const VaultItem& item : {zeta, other, alpha}) array.append(item.toJson());
    ASSERT_TRUE(StoreFile::write(dataFile("vault.json"), json::encode(array)));

    // Starts after the test's own write, so only writes by the store are counted.
    FileWriteWatch watch(dataDirectory().toStdString(), "vault.json");
    VaultStore vault;
    waitUntilLoaded(vault);

    ASSERT_EQ(vault.items().size(), 3);
    EXPECT_EQ(vault.items().at(0).name, QStringLiteral("alpha"));
    EXPECT_EQ(vault.items().at(2).name, QStringLiteral("zeta"));
    const VaultItem copy = vault.items().at(0);
    EXPECT_EQ(vault.items().at(2).id, shared);
    EXPECT_NE(copy.id, shared);
    EXPECT_NE(copy.id, other.id);
    // The new id can't be known beforehand, so it is taken over from the result. Comparing whole
    // entries then covers the remaining fields, the date and the seed flag among them.
    VaultItem expected = alpha;
    expected.id = copy.id;
    EXPECT_EQ(copy, expected); // nothing but the id changed

    // Written once, with the new id.
    EXPECT_EQ(watch.writes(), 1);
    // A set drops equal ids, so three members also prove that no two records on disk still share
    // one.
    QSet<QUuid> onDisk;
    for (const QJsonValue& value : json::parse(fileBytes(dataFile("vault.json"))).array())
        onDisk.insert(VaultItem::fromJson(value.toObject()).id);
    EXPECT_EQ(onDisk, (QSet<QUuid>{shared, copy.id, other.id}));

    // The copy has its own secret, seed and history; the first keeps its own.
    for (const VaultItem& item : {zeta, copy}) {
        SCOPED_TRACE(item.name.toStdString());
        EXPECT_EQ(lookup(keyring, item.secretAccount()), "s3cret");
        EXPECT_EQ(lookup(keyring, item.totpAccount()), "JBFHX9CSUMMI2IFV");
        EXPECT_EQ(lookup(keyring, item.historyAccount()), history.toStdString());
        EXPECT_TRUE(vault.item(item.id)->hasTOTP);
    }

    // Renaming one entry renames that entry only.
    VaultItem renamed = copy;
    // Upsert finds its entry by id. With the id still shared, this rename could have landed on
    // zeta.
    renamed.name = QStringLiteral("renamed");
    ASSERT_TRUE(upsertAndWait(vault, renamed, QString()).done);
    EXPECT_EQ(vault.item(shared)->name, QStringLiteral("zeta"));
    EXPECT_EQ(vault.item(copy.id)->name, QStringLiteral("renamed"));
    // Deleting one removes that entry and its own items only.
    ASSERT_TRUE(deleteAndWait(vault, copy.id).allDeleted());
    ASSERT_EQ(vault.items().size(), 2);
    ASSERT_TRUE(vault.item(shared));
    EXPECT_EQ(vault.item(shared)->name, QStringLiteral("zeta"));
    // A delete clears the accounts named after the entry's id, so zeta's items survive only
    // because the copy was given accounts of its own.
    EXPECT_EQ(lookup(keyring, zeta.secretAccount()), "s3cret");
    EXPECT_EQ(lookup(keyring, zeta.totpAccount()), "JBFHX9CSUMMI2IFV");
    EXPECT_EQ(lookup(keyring, zeta.historyAccount()), history.toStdString());
    for (const QString& account : {copy.secretAccount(), copy.totpAccount(), copy.historyAccount()})
        EXPECT_EQ(lookup(keyring, account), "") << account.toStdString();

    // The next start finds nothing to repair and writes nothing.
    const int before = watch.writes();
    VaultStore again;
    waitUntilLoaded(again);
    EXPECT_EQ(again.items().size(), 2);
    EXPECT_EQ(watch.writes(), before);
}
