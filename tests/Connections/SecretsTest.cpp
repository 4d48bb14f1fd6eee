/*
 * Exercises connection secrets and vault entries against a keyring held by KeyringFixture,
 * checking both what the stores return and what is really left in the keyring or on disk. A
 * connection's secrets are one keyring item per field, under an account made of its UUID and a
 * suffix; records, links and vault entries go to files. A returned SecretFields set names the
 * fields that failed, so an empty set means success. Tests that need the keyring create the
 * fixture before any store, and vault writes that involve it are waited for before their effect is
 * checked.
 */
#include "Core/Keychain.h"
#include "StoreFixture.h"
#include "Vault/VaultStore.h"
#include "support/KeyringFixture.h"
#include "support/RunCommand.h"
#include "support/VaultWaits.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// What to expect when a locked keyring refuses all four items of one connection.
const SecretFields allFields =
    SecretField::password | SecretField::passphrase | SecretField::privateKey | SecretField::gatewayPassword;

// Asks the keyring through an outside tool instead of the store's own reader, so a mistake shared
// by the store's writing and reading still shows. The output is compared exactly, down to the
// newline that ends the private key.
std::string lookup(const KeyringFixture& keyring, const QString& account)
{
    return keyring.secretTool({"lookup", "service", "com.kestrix.vorel", "account", account.toStdString()}).output;
}

// An empty argument stands for "no item": storing it deletes the item and loading a missing item
// gives it back. The same value can therefore be stored and then compared with what is loaded. The
// unreadable set stays empty, so each field is acted on.
ConnectionSecrets secrets(const char* password, const char* passphrase, const char* key, const char* gateway)
{
    ConnectionSecrets s;
    s.password = QString::fromUtf8(password);
    s.passphrase = QString::fromUtf8(passphrase);
    s.privateKey = QString::fromUtf8(key);
    s.gatewayPassword = QString::fromUtf8(gateway);
    return s;
}

// The 40 by 20 size is neither square nor the size the store hands out, so the 128 by 128 icon
// seen later has to come from the store's own scaling.
QImage redSquare()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

TEST(ConnectionSecrets, TheFourItemsAreStoredReadAndDeletedTogether)
{
    KeyringFixture keyring;
    const QUuid id = QUuid::createUuid();
    // Account names use this upper-case form without braces. QUuid's own toString gives lower case
    // in braces and would match no item.
    const QString uuid = json::uuidString(id);

    // Missing items load as empty fields with nothing marked unreadable, which keeps "not there"
    // apart from "could not be read".
    const ConnectionSecrets none = ConnectionStore::loadSecrets(id);
    EXPECT_EQ(none, ConnectionSecrets());

    const ConnectionSecrets full = secrets("pw", "phrase", "-----BEGIN KEY-----\nabc\n", "gw");
    EXPECT_EQ(ConnectionStore::storeSecrets(id, full), SecretFields());
    EXPECT_EQ(lookup(keyring, uuid + ".password"), "pw");
    EXPECT_EQ(lookup(keyring, uuid + ".passphrase"), "phrase");
    EXPECT_EQ(lookup(keyring, uuid + ".privateKey"), "-----BEGIN KEY-----\nabc\n");
    EXPECT_EQ(lookup(keyring, uuid + ".gatewayPassword"), "gw");
    EXPECT_EQ(ConnectionStore::loadSecrets(id), full);

    // An empty field deletes its item; the others are written independently.
    const ConnectionSecrets changed = secrets("", "phrase2", "-----BEGIN KEY-----\nabc\n", "gw");
    EXPECT_EQ(ConnectionStore::storeSecrets(id, changed), SecretFields());
    // The status is checked because an item holding an empty text would also load as an empty
    // password.
    EXPECT_EQ(keychainRead(uuid + ".password").status, KeychainRead::Status::notFound);
    EXPECT_EQ(ConnectionStore::loadSecrets(id), changed);

    EXPECT_EQ(ConnectionStore::deleteSecrets(id), SecretFields());
    EXPECT_EQ(ConnectionStore::loadSecrets(id), ConnectionSecrets());
    EXPECT_EQ(ConnectionStore::deleteSecrets(id), SecretFields()); // none left: still fine
}

// Since an empty field means "delete", an editor that loads blanks from a locked keyring and saves
// them back could wipe the real secrets. The unreadable flags prevent this: upsert leaves flagged
// fields alone.
TEST(ConnectionSecrets, ALockedKeyringIsNeverTakenForMissingSecrets)
{
    KeyringFixture keyring;
    ConnectionStore store;
    SSHConnection record = makeConnection("locked");
    SSHConnection second = makeConnection("second");
    const ConnectionSecrets stored = secrets("pw", "phrase", "key", "gw");
    // Both records get their secrets while the keyring is open, so there is something to lose once
    // it is locked.
    ASSERT_EQ(store.upsert(record, stored), SecretFields());
    ASSERT_EQ(store.upsert(second, stored), SecretFields());
    keyring.lock();

    // What an editor sees and saves back while the keyring is locked.
    const ConnectionSecrets loaded = ConnectionStore::loadSecrets(record.id);
    // Every field is flagged, and its text is empty only because it could not be read.
    EXPECT_EQ(loaded.unreadable, allFields);
    EXPECT_TRUE(loaded.password.isEmpty());
    record.name = "renamed while locked";
    EXPECT_EQ(store.upsert(record, loaded), SecretFields());
    EXPECT_EQ(readConnectionsFile().first().name, QStringLiteral("renamed while locked"));

    // A new secret typed while locked cannot be stored, and says so.
    ConnectionSecrets typed = loaded;
    typed.password = "new";
    // Taking the flag off makes upsert try to write the password. The other three stay flagged and
    // are skipped, so password is the only field reported.
    typed.unreadable &= ~SecretFields(SecretField::password);
    EXPECT_EQ(store.upsert(record, typed), SecretFields(SecretField::password));

    // Deleting reports the secrets it could not remove.
    EXPECT_EQ(store.deleteConnection(record.id), allFields);
    // The record goes even though its secrets could not be removed; the returned fields are how
    // the caller learns what was left behind.
    EXPECT_EQ(store.connection(record.id), nullptr);
    // Only the second record is still in the store, so there is one failure. The first record's
    // leftovers were reported by its own deletion and do not appear again.
    const QList<SecretRemovalFailure> failures = store.removeAll();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().connectionId, second.id);
    EXPECT_EQ(failures.first().fields, allFields);

    keyring.unlock();
    // The refused write of "new" and the refused deletions changed nothing: the password is still
    // "pw", for the deleted record too.
    EXPECT_EQ(ConnectionStore::loadSecrets(record.id), stored);
    EXPECT_EQ(ConnectionStore::loadSecrets(second.id), stored);
}

TEST(ConnectionSecrets, DuplicateDeleteAndRemoveAllCarryOrClearSecretsAndIcons)
{
    KeyringFixture keyring;
    ConnectionStore store;
    SSHConnection original = makeConnection("", " Prod ");
    original.username = "admin";
    original.host = "db.example";
    original.lastConnectedAt = QDateTime::currentDateTimeUtc();
    // Holds position 4 in "Prod". The copy's sortIndex of 5 follows from it only if " Prod " and
    // "Prod" count as one group.
    store.upsert(makeConnection("sibling", "Prod", 4), ConnectionSecrets());
    store.upsert(original, secrets("pw", "", "key", ""));
    ASSERT_TRUE(store.setCustomIcon(original.id, redSquare()));

    const ConnectionStore::Duplicate copy = store.duplicate(original);
    EXPECT_EQ(copy.secretsNotCopied, SecretFields());
    // All reads through this pointer come before the store is changed again; later steps use
    // copy.id instead.
    const SSHConnection* duplicated = store.connection(copy.id);
    ASSERT_NE(duplicated, nullptr);
    EXPECT_EQ(duplicated->name, QStringLiteral("admin@db.example copy"));
    EXPECT_EQ(duplicated->group, QStringLiteral("Prod"));
    EXPECT_EQ(duplicated->sortIndex, 5);
    EXPECT_EQ(duplicated->lastConnectedAt, original.lastConnectedAt);
    EXPECT_EQ(duplicated->createdAt, original.createdAt);
    // The copy has keyring items of its own under the new id, so deleting the original below does
    // not take them away. Fields that were empty stay empty.
    EXPECT_EQ(ConnectionStore::loadSecrets(copy.id), secrets("pw", "", "key", ""));
    const QString copyIcon = dataFile("icons/" + json::uuidString(copy.id) + ".png");
    EXPECT_TRUE(QFile::exists(copyIcon));
    EXPECT_EQ(store.customIcons().value(json::uuidString(copy.id)).size(), QSize(128, 128));

    // Deleting one connection keeps its icon file; removing all clears icons and secrets.
    const QString originalIcon = dataFile("icons/" + json::uuidString(original.id) + ".png");
    EXPECT_EQ(store.deleteConnection(original.id), SecretFields());
    EXPECT_EQ(ConnectionStore::loadSecrets(original.id), ConnectionSecrets());
    EXPECT_TRUE(QFile::exists(originalIcon));

    // The hint and the custom group are set up to show what removeAll leaves in place: both are
    // still there at the end.
    store.setOSHint(copy.id, "Debian");
    store.addGroup("Kept");
    int saves = 0;
    // Connected only now, so the changes made during the set-up are not counted.
    QObject::connect(&store, &ConnectionStore::connectionsChanged, [&saves] { ++saves; });
    // The sibling and the copy; the original is already deleted.
    ASSERT_EQ(store.connections().size(), 2);
    EXPECT_TRUE(store.removeAll().isEmpty());
    EXPECT_EQ(saves, 1); // one write for all records
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_TRUE(readConnectionsFile().isEmpty());
    EXPECT_FALSE(QFile::exists(copyIcon));
    EXPECT_TRUE(store.customIcons().value(json::uuidString(copy.id)).isNull());
    EXPECT_EQ(ConnectionStore::loadSecrets(copy.id), ConnectionSecrets());
    EXPECT_EQ(store.osHints().value(json::uuidString(copy.id)), QStringLiteral("Debian"));
    EXPECT_TRUE(store.customGroups().contains("Kept"));
}

TEST(ConnectionSecrets, LinkedVaultEntriesResolveAndFallBackToTheConnectionsOwn)
{
    KeyringFixture keyring;
    VaultStore vault;
    // The kind is left at its default here, while the key entry below sets sshKey.
    VaultItem passwordEntry;
    passwordEntry.id = QUuid::createUuid();
    passwordEntry.name = "db password";
    VaultItem keyEntry;
    keyEntry.id = QUuid::createUuid();
    keyEntry.name = "deploy key";
    keyEntry.kind = VaultKind::sshKey;
    ASSERT_TRUE(upsertAndWait(vault, passwordEntry, "from vault").done);
    ASSERT_TRUE(upsertAndWait(vault, keyEntry, "vault key text").done);

    ConnectionStore store;
    SSHConnection c = makeConnection("linked");
    store.upsert(c, secrets("own password", "own phrase", "own key", "own gw"));

    // No links: the connection's own secrets.
    EXPECT_EQ(ConnectionStore::resolvedSecrets(c, &vault), secrets("own password", "own phrase", "own key", "own gw"));

    // The last argument picks the link: false sets vaultPasswordId, true sets vaultKeyId. Each
    // call also switches authType to match, and leaves the other link as it was.
    store.linkVaultItem(passwordEntry.id, c.id, false);
    store.linkVaultItem(keyEntry.id, c.id, true);
    // linkVaultItem works by id on the store's record, so the local c never gets the links. This
    // copy carries them into the resolvedSecrets calls below.
    const SSHConnection linked = *store.connection(c.id);
    EXPECT_EQ(linked.authType, SSHAuthType::privateKey); // the key link came last
    EXPECT_EQ(linked.vaultPasswordId, passwordEntry.id);  // and kept the password link
    EXPECT_EQ(linked.vaultKeyId, keyEntry.id);
    EXPECT_EQ(readConnectionsFile().first(), linked);
    EXPECT_EQ(ConnectionStore::loadSecrets(c.id).password, QStringLiteral("own password")); // own items untouched

    // Each field is resolved by itself: password and key come from the vault, while passphrase and
    // gateway password have no link here and stay the connection's own.
    EXPECT_EQ(ConnectionStore::resolvedSecrets(linked, &vault),
              secrets("from vault", "own phrase", "vault key text", "own gw"));
    // The vault marks the entries as used once the event loop runs.
    EXPECT_FALSE(vault.items().first().lastUsedAt);
    QCoreApplication::processEvents();
    for (const VaultItem& item : vault.items()) EXPECT_TRUE(item.lastUsedAt) << item.name.toStdString();

    // A deleted entry falls back to the connection's own secret.
    ASSERT_TRUE(keychainDelete("vault." + json::uuidString(passwordEntry.id)));
    // Only the entry's keyring item was deleted, and linked still holds its id. The missing secret
    // alone brings back "own password"; the key still comes from the vault.
    EXPECT_EQ(ConnectionStore::resolvedSecrets(linked, &vault),
              secrets("own password", "own phrase", "vault key text", "own gw"));

    // Linking a password to a key-based connection switches it to password sign-in.
    store.linkVaultItem(passwordEntry.id, c.id, false);
    EXPECT_EQ(store.connection(c.id)->authType, SSHAuthType::password);
    EXPECT_EQ(store.connection(c.id)->vaultKeyId, keyEntry.id);
    store.linkVaultItem(passwordEntry.id, QUuid::createUuid(), true); // unknown connection: nothing
    EXPECT_EQ(store.connections().size(), 1);
}

TEST(VaultStore, LoadsEntriesAndKeepsSecretsAndSeedsInTheKeyring)
{
    KeyringFixture keyring;
    VaultItem entry;
    entry.id = QUuid::createUuid();
    entry.name = "api";
    // A group of nothing but spaces, which is expected to come back as "General".
    entry.group = "  ";
    {
        // The scope ends this store before the next one opens, so the later checks read what was
        // saved and not what was in memory.
        VaultStore vault;
        ASSERT_TRUE(upsertAndWait(vault, entry, "token").done);
        // The seed is given with spaces and a newline around it, as pasted text may be; the
        // keyring check below expects it trimmed.
        ASSERT_TRUE(setTOTPAndWait(vault, " JBSWY3DPEHPK3PXP \n", entry.id).done);
        const QDateTime updated = *vault.items().first().updatedAt;
        // Replacing without a new secret keeps the secret and the update time.
        VaultItem renamed = vault.items().first();
        renamed.name = "api renamed";
        // A null secret means "keep the stored one". This differs from a connection's secrets,
        // where an empty field deletes the item.
        ASSERT_TRUE(upsertAndWait(vault, renamed, QString()).done);
        EXPECT_EQ(vault.items().first().updatedAt, updated);
    }
    VaultStore reloaded;
    waitUntilLoaded(reloaded);
    ASSERT_EQ(reloaded.items().size(), 1);
    EXPECT_EQ(reloaded.items().first().name, QStringLiteral("api renamed"));
    EXPECT_EQ(reloaded.items().first().group, QStringLiteral("General"));
    EXPECT_TRUE(reloaded.items().first().hasTOTP);
    EXPECT_EQ(keychainRead("vault." + json::uuidString(entry.id)).text(), QStringLiteral("token"));
    EXPECT_EQ(keychainRead("vault." + json::uuidString(entry.id) + ".totp").text(), QStringLiteral("JBSWY3DPEHPK3PXP"));

    // A seed the locked keyring refuses does not claim to be there.
    keyring.lock();
    VaultStore vault;
    waitUntilLoaded(vault);
    // The empty seed cannot be applied while the keyring is locked, so the call reports failure
    // and hasTOTP stays true: the seed stored earlier has not gone.
    EXPECT_FALSE(setTOTPAndWait(vault, QString(), entry.id).done);
    EXPECT_TRUE(vault.items().first().hasTOTP);
    // The status is failed and not notFound, because the token still exists behind the lock.
    EXPECT_EQ(vault.readSecret(entry.id).status, KeychainRead::Status::failed);
}

TEST(VaultStore, AnUnreadableVaultFileIsSetAsideBeforeTheFirstWrite)
{
    const QByteArray broken = R"([{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}])"; // no name
    // Written before the store is created, since the store reads the file as it starts.
    ASSERT_TRUE(StoreFile::write(dataFile("vault.json"), broken));
    VaultStore vault;
    EXPECT_TRUE(vault.items().isEmpty());
    // The file has already been moved at loading, before anything is written, so the upsert below
    // cannot overwrite it.
    ASSERT_EQ(vault.setAsideFiles().size(), 1);
    EXPECT_EQ(fileBytes(vault.setAsideFiles().first()), broken);

    VaultItem entry;
    entry.id = QUuid::createUuid();
    entry.name = "note";
    vault.upsert(entry, QString(), false); // no secret: the keyring is not involved
    // A temporary store reads the new file afresh. There is no wait in between, so an upsert
    // without a secret has to be on disk when it returns.
    EXPECT_EQ(VaultStore().items().size(), 1);
    EXPECT_EQ(fileBytes(vault.setAsideFiles().first()), broken);
}
