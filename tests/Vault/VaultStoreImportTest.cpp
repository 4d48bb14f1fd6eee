// Importing another password manager's export into the vault, against a
// real gnome-keyring on a private bus.
#include "Core/DataDirectory.h"
#include "Core/KeyringWorker.h"
#include "Vault/VaultImport.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// Runs the export through the real parser, so a test that uses it covers parsing and importing
// together. A file that can't be opened only records a failure here: the parser then gets no
// bytes, and the test goes on.
QList<VaultImport::Item> fixtureItems(const char* name)
{
    QFile file(QStringLiteral(VOREL_IMPORT_FIXTURES "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return VaultImport::parse(file.readAll());
}

// Turns the callback of importItems into a return value by waiting for it. If no report arrives in
// time, all four counts are -1, which no real import can give, so a timeout fails the comparisons
// instead of passing for an import of nothing.
VaultImportReport importAndWait(VaultStore& vault, const QList<VaultImport::Item>& items, const QString& group)
{
    std::optional<VaultImportReport> report;
    EXPECT_TRUE(vault.importItems(items, group, nullptr, [&](const VaultImportReport& r) { report = r; }));
    spinUntil([&] { return report.has_value(); });
    return report.value_or(VaultImportReport{-1, -1, -1, -1});
}

// Asks secret-tool rather than the vault, so what a test says about the keyring doesn't rest on
// the code under test. An account that holds nothing is compared with "".
std::string lookup(const KeyringFixture& keyring, const QString& account)
{
    return keyring.secretTool({"lookup", "service", keychainServiceName.toStdString(), "account", account.toStdString()})
        .output;
}

// Gives the first entry with exactly this name, or null, which is why callers assert before they
// dereference. The pointer leads into the vault's list, so look the entry up again after anything
// that changes the vault.
const VaultItem* named(const VaultStore& vault, const QString& name)
{
    for (const VaultItem& item : vault.items())
        if (item.name == name) return &item;
    return nullptr;
}

VaultImport::Item login(QString name, QString username, QString password, QString url = {}, QString totp = {})
{
    return VaultImport::Item{std::move(name), std::move(username), std::move(password), std::move(url), std::move(totp),
                             {}, VaultKind::password};
}

} // namespace

TEST(VaultStoreImport, KeysFollowHostThenNameWithTheLoginIdentity)
{
    // In the first case the scheme, port, path and query fall away and both parts are lowercased,
    // so it meets the second case at "h:example.com|bob" although the names differ. Without a host
    // the name takes over under "n:". A missing username still leaves the "|", and with a host the
    // name never stands in for it, as "Site" shows.
    const struct {
        QString url, username, name, key;
    } cases[] = {
        {"https://Example.COM:8443/path?q", "Bob", "x", "h:example.com|bob"},
        {"example.com", "bob", "y", "h:example.com|bob"},
        {"", "", "Mail Box", "n:mail box|"},
        {"", "", "Ann@Example.org", "n:ann@example.org|ann@example.org"}, // a name that reads as an address
        {"example.com", "", "Site", "h:example.com|"},
    };
    for (const auto& c : cases) EXPECT_EQ(VaultStore::importKey(c.url, c.username, c.name), c.key);
}

TEST(VaultStoreImport, StoresGroupsSecretsAndSeedsThenASecondImportStoresNothing)
{
    KeyringFixture keyring;
    VaultStore vault;
    waitUntilLoaded(vault);
    // Connected only once loading is over, so that signals from loading can't enter the counts.
    int changes = 0;
    QList<bool> busy;
    QObject::connect(&vault, &VaultStore::itemsChanged, [&] { ++changes; });
    QObject::connect(&vault, &VaultStore::importingChanged, [&](bool on) { busy.append(on); });
    const QList<VaultImport::Item> items = fixtureItems("export.json");

    const VaultImportReport first = importAndWait(vault, items, QStringLiteral("General"));
    EXPECT_EQ(first.imported, 5);
    EXPECT_EQ(first.alreadyPresent, 1); // the same login with the same secret further down
    EXPECT_EQ(first.notChecked + first.notStored, 0);
    EXPECT_EQ(first.message(), QStringLiteral("Imported 5 items.\n\n1 were already in your vault.\n\n"
                                              "Delete the export file now: it holds your passwords in plain text."));
    // One write for the whole import, with the busy state around it.
    EXPECT_EQ(changes, 1);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(busy, (QList<bool>{true, false}));
    EXPECT_FALSE(vault.importing());

    const VaultItem* github = named(vault, QStringLiteral("GitHub"));
    ASSERT_TRUE(github);
    // The group given to the import is the root, and the item's own folder is appended to it.
    EXPECT_EQ(github->group, QStringLiteral("General/Work"));
    EXPECT_TRUE(github->hasTOTP);
    EXPECT_EQ(lookup(keyring, github->secretAccount()), "gh-pass");
    EXPECT_EQ(lookup(keyring, github->totpAccount()), "JBFHX9CSUMMI2IFV"); // the link's secret only
    const VaultItem* mail = named(vault, QStringLiteral("Mail"));
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->group, QStringLiteral("General/Home/Bank")); // a backslash path, three levels deep
    EXPECT_FALSE(mail->hasTOTP);                                 // a seed that gives no code is dropped
    // A note takes the same road as a password: its text lies under the secret account and is
    // absent from the entry itself.
    const VaultItem* router = named(vault, QStringLiteral("Router"));
    ASSERT_TRUE(router);
    EXPECT_EQ(router->kind, VaultKind::note);
    EXPECT_EQ(router->group, QStringLiteral("General"));
    EXPECT_EQ(lookup(keyring, router->secretAccount()), "admin / hunter2");
    // Another secret for the same site and user is another login, not a duplicate.
    const VaultItem* work = named(vault, QStringLiteral("GitHub work"));
    ASSERT_TRUE(work);
    EXPECT_EQ(lookup(keyring, work->secretAccount()), "gh-other");
    ASSERT_TRUE(named(vault, QStringLiteral("Bank")));
    EXPECT_FALSE(named(vault, QStringLiteral("Bank"))->updatedAt); // no secret stored
    EXPECT_TRUE(vault.groupPaths().contains(QStringLiteral("General/Home/Bank")));

    // vault.json holds what the store holds, and no secret.
    QFile file(QDir(dataDirectory()).filePath(QStringLiteral("vault.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Finding a name first shows that the right, filled file was read; otherwise the missing
    // secret below would prove nothing.
    EXPECT_TRUE(saved.contains("GitHub work"));
    EXPECT_FALSE(saved.contains("gh-pass"));

    // The same file again: every item is there already (the login without a
    // password matches its own empty secret), nothing is stored or marked used.
    const qsizetype count = vault.items().size();
    const VaultImportReport second = importAndWait(vault, items, QStringLiteral("General"));
    EXPECT_EQ(second.imported, 0);
    // Six although the vault holds five entries: the repeated login inside the file counts again,
    // this time together with the one it repeats.
    EXPECT_EQ(second.alreadyPresent, 6);
    // Nothing was imported, so the advice to delete the export file is missing here, unlike in the
    // first message.
    EXPECT_EQ(second.message(), QStringLiteral("Imported 0 items.\n\n6 were already in your vault."));
    EXPECT_EQ(vault.items().size(), count);
    // Finding duplicates means reading stored secrets, and those reads must not pass for the user
    // using the entry.
    for (const VaultItem& item : vault.items()) EXPECT_FALSE(item.lastUsedAt) << item.name.toStdString();
}

TEST(VaultStoreImport, ALinkAskingForCodesVorelCannotMakeIsStoredWithoutASeed)
{
    KeyringFixture keyring;
    VaultStore vault;
    waitUntilLoaded(vault);
    const QString seed = QStringLiteral("JBFHX9CSUMMI2IFV");
    // The host differs in each login, so none can be taken for a duplicate of another, and the
    // seed is the same throughout. Only the link's options can therefore decide whether it is
    // kept.
    const QList<VaultImport::Item> items{
        login("eight", "u", "p", "eight.example", "otpauth://totp/x?secret=" + seed + "&digits=8"),
        login("minute", "u", "p", "minute.example", "otpauth://totp/x?secret=" + seed + "&period=60"),
        login("sha256", "u", "p", "sha256.example", "otpauth://totp/x?secret=" + seed + "&algorithm=SHA256"),
        login("counter", "u", "p", "counter.example", "otpauth://hotp/x?secret=" + seed + "&counter=0"),
        login("plain", "u", "p", "plain.example", "otpauth://totp/x?secret=" + seed + "&digits=6&period=30&algorithm=SHA1"),
    };
    // A seed that is turned down doesn't cost the login: all five are stored, four of them without
    // codes.
    EXPECT_EQ(importAndWait(vault, items, QStringLiteral("General")).imported, 5);
    for (const char* name : {"eight", "minute", "sha256", "counter"}) {
        const VaultItem* entry = named(vault, QString::fromUtf8(name));
        ASSERT_TRUE(entry) << name;
        EXPECT_FALSE(entry->hasTOTP) << name;
        // The flag alone could be right while a seed still lay in the keyring, so the keyring is
        // asked as well.
        EXPECT_EQ(lookup(keyring, entry->totpAccount()), "") << name;
    }
    const VaultItem* plain = named(vault, QStringLiteral("plain"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->hasTOTP);
    EXPECT_EQ(lookup(keyring, plain->totpAccount()), seed.toStdString());
}

TEST(VaultStoreImport, ALockedKeyringSkipsWhatItCannotCompareAndCountsRefusedWrites)
{
    KeyringFixture keyring;
    VaultStore vault;
    waitUntilLoaded(vault);
    VaultItem existing;
    existing.id = QUuid::createUuid();
    existing.name = QStringLiteral("Shop");
    existing.username = QStringLiteral("ann");
    existing.url = QStringLiteral("https://shop.example");
    ASSERT_TRUE(upsertAndWait(vault, existing, QStringLiteral("old")).done);

    // Locked only after "Shop" is stored, so that the import meets an entry whose secret exists
    // but can't be read.
    keyring.lock();
    const VaultImportReport report = importAndWait(
        vault, {login("Shop", "ann", "new", "shop.example"), login("Other", "bob", "b-pass", "other.example")},
        QStringLiteral("Imported"));
    EXPECT_EQ(report.imported, 0);
    EXPECT_EQ(report.notChecked, 1); // its counterpart's secret could not be read
    EXPECT_EQ(report.notStored, 1);  // the keyring refused the new secret
    // Both failures are said, and the advice to delete the file is withheld.
    EXPECT_EQ(report.message(), QStringLiteral("Imported 0 items.\n\n1 items could not be compared with the vault and "
                                               "were skipped\n\n1 items could not be stored in the keyring"));
    EXPECT_EQ(vault.items().size(), 1);

    keyring.unlock();
    const VaultImportReport again = importAndWait(
        vault, {login("Shop", "ann", "new", "shop.example"), login("Other", "bob", "b-pass", "other.example")},
        QStringLiteral("Imported"));
    // Now "new" can be compared with "old". They differ, so "Shop" comes in as a second login
    // beside the existing one, and with "Other" the vault grows from 1 entry to 3.
    EXPECT_EQ(again.imported, 2);
    EXPECT_EQ(vault.items().size(), 3);
}

TEST(VaultStoreImport, ASecondImportWaitsForTheFirst)
{
    KeyringFixture keyring;
    VaultStore vault;
    waitUntilLoaded(vault);
    std::optional<VaultImportReport> report;
    ASSERT_TRUE(vault.importItems({login("a", "u", "p")}, QString(), nullptr, [&](const auto& r) { report = r; }));
    // The first import can't have finished yet, because its report comes later through the
    // callback. The second call is turned away with false, and its items are not queued: after the
    // first report only "a" is in the vault.
    EXPECT_FALSE(vault.importItems({login("b", "u", "p")}, QString(), nullptr, [](const auto&) {}));
    ASSERT_TRUE(spinUntil([&] { return report.has_value(); }));
    EXPECT_EQ(report->imported, 1);
    EXPECT_EQ(vault.items().size(), 1);
    EXPECT_EQ(vault.items().first().group, QStringLiteral("General")); // an empty group is General
}
