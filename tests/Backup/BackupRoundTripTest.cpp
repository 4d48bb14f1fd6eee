/*
 * Runs backups out and back in through BackupRunner and checks what ends up in the connection
 * store, the vault and the keychain. World seeds both stores, and its exportTo and importFrom
 * start a run on a fresh runner and pass it to await, which turns the event loop until the runner
 * reports. Where World is used, the keyring fixture is declared first, because World's constructor
 * already writes secrets. Some tests export, damage or change the saved state, then import, so
 * that a match has to come from the file. Others build a BackupPayload by hand and seal it with
 * encryptBackup, to control its ports, keys or round count.
 */
#include "Backup/BackupRunner.h"
#include "Backup/BackupSealing.h"
#include "Core/ConnectionStore.h"
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "Vault/VaultStore.h"
#include "support/VaultWaits.h"
#include "support/FrozenProcess.h"
#include "support/KeyringFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorel;
using namespace vorel::test;

namespace {

const QString backupPassword = QStringLiteral("backup pw");

// The creation time ends in 250 ms on purpose of the comparison after import: a format that cut
// times to whole seconds would give back a different record. The id is new on each call, so two
// connections with the same name still have separate keychain accounts.
SSHConnection connection(const QString& name, const QString& group)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = name + QStringLiteral(".example");
    c.username = QStringLiteral("root");
    c.group = group;
    c.createdAt = QDateTime::fromMSecsSinceEpoch(1714555800250, QTimeZone::utc());
    return c;
}

// All four parameters are plain strings, so the compiler cannot catch a swapped pair. The order is
// password, passphrase, private key, gateway password: secrets("pw", "phrase", "KEY", "gw2")
// expects "gw2" as the gateway password.
ConnectionSecrets secrets(const QString& password, const QString& passphrase, const QString& key, const QString& gateway)
{
    ConnectionSecrets s;
    s.password = password;
    s.passphrase = passphrase;
    s.privateKey = key;
    s.gatewayPassword = gateway;
    return s;
}

VaultItem vaultItem(const QString& name)
{
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.updatedAt = QDateTime::fromMSecsSinceEpoch(1714555800500, QTimeZone::utc());
    return item;
}

// The runner's outcome, waiting for it on the event loop.
BackupOutcome await(BackupRunner& runner)
{
    // Nothing listens for the signal until this function runs, so the outcome has to arrive
    // through the event loop. A runner that emitted finished inside startExport, startImport or
    // cancel would be missed here and end in the timeout below.
    BackupOutcome outcome;
    bool done = false;
    QObject::connect(&runner, &BackupRunner::finished, [&](const BackupOutcome& o) {
        outcome = o;
        done = true;
    });
    QSignalSpy spy(&runner, &BackupRunner::finished);
    if (!done) {
        // The limit is 120000 ms, two minutes. A timeout is a non-fatal failure: the function goes
        // on and returns a default outcome, which the caller's own checks then judge.
        EXPECT_TRUE(spy.wait(120000));
    }
    // The runner must be idle again by the time its outcome has been handled. The hung-keyring
    // test depends on this when it starts an import on the runner that has just finished an
    // export.
    EXPECT_FALSE(runner.busy());
    return outcome;
}

// Two connections (one with every secret, a gateway password and a linked
// vault entry with a one-time-code seed, one with nothing) and an unlinked
// vault entry.
struct World {
    ConnectionStore store;
    VaultStore vault;
    SSHConnection full = connection(QStringLiteral("full"), QStringLiteral("Prod/Web"));
    SSHConnection bare = connection(QStringLiteral("bare"), QStringLiteral("Lab"));
    VaultItem linked = vaultItem(QStringLiteral("Linked"));
    VaultItem other = vaultItem(QStringLiteral("Other"));

    // Uses EXPECT because GoogleTest's fatal assertions return from the function and cannot be
    // used in a constructor. A failed seed therefore doesn't stop the test that built the World.
    // The keyring must be answering at this point, so tests lock or freeze it after this
    // constructor.
    World()
    {
        EXPECT_TRUE(upsertAndWait(vault, linked, QStringLiteral("vault-secret"), true).done);
        // The seed is attached by item id, so the entry has to be in the vault first.
        EXPECT_TRUE(setTOTPAndWait(vault, QStringLiteral("JBSWY3DPEHPK3PXP"), linked.id).done);
        EXPECT_TRUE(upsertAndWait(vault, other, QStringLiteral("other-secret"), true).done);
        // The vault was given the id and not this object, so the flag is set by hand to keep the
        // local copy in step. The UUID test later puts this copy into a payload.
        linked.hasTOTP = true;
        full.vaultPasswordId = linked.id;
        full.authType = SSHAuthType::password;
        // The link to the vault entry is set before the record is saved, since it decides which
        // entry a default export carries. The return value is compared with an empty SecretFields,
        // the result expected when the keyring accepts the secrets.
        EXPECT_EQ(store.upsert(full, secrets("pw", "phrase", "KEY", "gw")), SecretFields());
        EXPECT_EQ(store.upsert(bare, {}), SecretFields());
    }

    // With everyEntry false the export takes vault entries that a connection links to: here
    // "Linked" travels and "Other" stays behind. The busy check comes before the event loop turns,
    // so it shows that the run outlives the start call.
    BackupOutcome exportTo(const QString& path, bool everyEntry = false)
    {
        BackupRunner runner;
        EXPECT_TRUE(runner.startExport({store.connections(), vault.items(), everyEntry, backupPassword, path}));
        EXPECT_TRUE(runner.busy());
        return await(runner);
    }

    // The runner receives pointers to this World's stores, which must stay alive until the run
    // ends; await makes sure of that before the local runner is destroyed. The default password is
    // the one exportTo seals with.
    BackupOutcome importFrom(const QString& path, const QString& password = backupPassword)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        BackupRunner runner;
        EXPECT_TRUE(runner.startImport(file.readAll(), password, &store, &vault));
        return await(runner);
    }
};

} // namespace

TEST(BackupRoundTrip, ConnectionsSecretsGroupsAndLinkedVaultEntriesComeBack)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.vorel"));
    World world;
    // A copy of the record as the store holds it, taken before removeAll, so the comparison after
    // the import covers whatever saving did to it.
    const SSHConnection full = *world.store.connection(world.full.id);

    const BackupOutcome exported = world.exportTo(path);
    ASSERT_TRUE(exported.succeeded()) << exported.error.toStdString();
    EXPECT_EQ(exported.connections, 2);
    EXPECT_EQ(exported.vaultItems, 1); // only the linked entry travels
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Owner read and write and nothing else: the file holds passwords and keys, even though
    // sealed.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Hidden files are listed too, so a temporary file left beside the finished backup would fail
    // this check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("b.vorel")});

    // Lose everything a backup restores; change the gateway password, which it must not touch.
    world.store.removeAll();
    // Written straight to the keychain under the connection's old id. The record is gone by now,
    // but the import brings it back with the same id and so meets this value again.
    ASSERT_TRUE(keychainSave(QStringLiteral("gw2"), ConnectionSecrets::account(full.id, SecretField::gatewayPassword),
                             KeychainAccessibility::afterFirstUnlock));
    // Removing both keychain items behind the vault's back means the values read at the end must
    // have been written by the import.
    ASSERT_TRUE(keychainDelete(world.linked.secretAccount()));
    ASSERT_TRUE(keychainDelete(world.linked.totpAccount()));

    // The password differs from the right one in the case of its first letter. The store is still
    // empty afterwards, so a failed unsealing must come before the first record is applied.
    const BackupOutcome wrong = world.importFrom(path, QStringLiteral("Backup pw"));
    EXPECT_EQ(wrong.status, BackupOutcome::Status::failed);
    EXPECT_EQ(wrong.error, QStringLiteral("Wrong password or the backup file is corrupted."));
    EXPECT_TRUE(world.store.connections().isEmpty());

    const BackupOutcome imported = world.importFrom(path);
    ASSERT_TRUE(imported.succeeded()) << imported.error.toStdString();
    EXPECT_EQ(imported.connections, 2);
    EXPECT_EQ(imported.vaultItems, 1);
    EXPECT_TRUE(imported.import.failedWrites.isEmpty());
    ASSERT_TRUE(world.store.connection(full.id));
    EXPECT_EQ(*world.store.connection(full.id), full);
    EXPECT_EQ(world.store.connection(world.bare.id)->group, QStringLiteral("Lab"));
    EXPECT_TRUE(world.store.groupNames().contains(QStringLiteral("Prod/Web")));
    // Three fields come from the file and the fourth from the keychain: "gw" was the gateway
    // password at export time, yet "gw2" is expected.
    EXPECT_EQ(ConnectionStore::loadSecrets(full.id), secrets("pw", "phrase", "KEY", "gw2"));
    EXPECT_EQ(ConnectionStore::loadSecrets(world.bare.id), ConnectionSecrets());
    EXPECT_EQ(keychainRead(world.linked.secretAccount()).value, QStringLiteral("vault-secret"));
    EXPECT_EQ(keychainRead(world.linked.totpAccount()).value, QStringLiteral("JBSWY3DPEHPK3PXP"));
}

// Tells an empty secret in the backup from a connection with no entry at all. The export found no
// secrets for "bare", and importing that must clear the password "new" saved later. The UUID test
// below shows that a connection without an entry keeps its secrets, so the export has to record
// "bare" even though it has nothing to store.
TEST(BackupRoundTrip, ImportReplacesSecretsTheBackupLacksButKeepsTheGatewayPassword)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.vorel"));
    World world;
    ASSERT_TRUE(world.exportTo(path, true).succeeded());
    EXPECT_EQ(world.store.upsert(world.bare, secrets("new", "", "", "bare-gw")), SecretFields());
    // Empties the secret of the unlinked entry. It can return because the export above asked for
    // every entry, which also makes the vault count 2 instead of 1.
    ASSERT_TRUE(upsertAndWait(world.vault, world.other, QString(), true).done);

    const BackupOutcome imported = world.importFrom(path);
    ASSERT_TRUE(imported.succeeded());
    EXPECT_EQ(imported.vaultItems, 2);
    EXPECT_EQ(ConnectionStore::loadSecrets(world.bare.id), secrets("", "", "", "bare-gw"));
    EXPECT_EQ(keychainRead(world.other.secretAccount()).value, QStringLiteral("other-secret"));
}

TEST(BackupRoundTrip, ALockedKeyringFailsTheExportNamingTheConnectionAndWritesNoFile)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.vorel"));
    World world;
    // Locked after World has saved its secrets, so the export meets records whose secrets exist
    // but cannot be read.
    keyring.lock();
    const BackupOutcome outcome = world.exportTo(path);
    EXPECT_EQ(outcome.status, BackupOutcome::Status::failed);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("\"full\""))) << outcome.error.toStdString();
    // No file may be left, hidden ones included, so a partial export cannot be mistaken for a
    // complete backup.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Four records, two accepted. "zero" has port 0 and "tunnel" has 70000 inside its tunnel, above
// 65535, so both are refused. "serial" also has port 0 but is accepted, because the port rule does
// not apply to that protocol. "fine" keeps its default port.
TEST(BackupRoundTrip, ImportRefusesRecordsWithPortsOutOfRangeAndReportsFailedKeyringWrites)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    ConnectionStore store;
    SSHConnection zero = connection(QStringLiteral("zero"), QStringLiteral("G"));
    zero.port = 0;
    SSHConnection tunnel = connection(QStringLiteral("tunnel"), QStringLiteral("G"));
    tunnel.tunnels = QList<TunnelSpec>{TunnelSpec{QUuid::createUuid(), 8080, QStringLiteral("localhost"), 70000, true}};
    SSHConnection serial = connection(QStringLiteral("serial"), QStringLiteral("G"));
    serial.proto = ConnectionProtocol::serial;
    serial.port = 0;
    SSHConnection fine = connection(QStringLiteral("fine"), QStringLiteral("G"));
    BackupPayload payload;
    payload.connections = {zero, tunnel, serial, fine};
    // The three fields are password, passphrase and private key. There is no place for a gateway
    // password, which is why an import leaves that one alone.
    payload.secrets.insert(json::uuidString(fine.id), BackupSecrets{QStringLiteral("pw"), {}, {}});

    keyring.lock();
    BackupRunner runner;
    ASSERT_TRUE(runner.startImport(encryptBackup(payload, backupPassword), backupPassword, &store, nullptr));
    const BackupOutcome outcome = await(runner);
    // A keyring that refuses a write does not fail the run: the record is saved and its name is
    // listed in failedWrites.
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.connections, 2);
    EXPECT_EQ(outcome.import.refused, 2);
    // Only the record that carries a secret needs a write the locked keyring refuses.
    EXPECT_EQ(outcome.import.failedWrites, QStringList{QStringLiteral("fine")});
    EXPECT_TRUE(store.connection(serial.id) && store.connection(fine.id));
    EXPECT_FALSE(store.connection(zero.id) || store.connection(tunnel.id));
}

TEST(BackupRoundTrip, ACancelledImportAppliesNothingAndASecondRunCannotStart)
{
    KeyringFixture keyring;
    ConnectionStore store;
    BackupPayload payload;
    payload.connections = {connection(QStringLiteral("a"), QStringLiteral("G"))};
    payload.secrets.insert(json::uuidString(payload.connections.first().id), BackupSecrets{QStringLiteral("pw"), {}, {}});
    // The most rounds a file may ask for: a derivation long enough to cancel.
    QJsonObject file = QJsonDocument::fromJson(encryptBackup(payload, backupPassword)).object();
    // The round count stands in the readable outer JSON, so it can be raised after sealing without
    // opening the payload.
    file.insert(QStringLiteral("rounds"), qint64(10'000'000));

    BackupRunner runner;
    ASSERT_TRUE(runner.startImport(QJsonDocument(file).toJson(), backupPassword, &store, nullptr));
    // While a run is active both kinds of start return false, and the first run goes on
    // undisturbed: the single outcome awaited below is its own.
    EXPECT_FALSE(runner.startImport(QByteArray(), backupPassword, &store, nullptr));
    EXPECT_FALSE(runner.startExport({}));
    runner.cancel();
    const BackupOutcome outcome = await(runner);
    // The status matters as much as the empty store. A run that had failed would also apply
    // nothing, but it would report failed.
    EXPECT_EQ(outcome.status, BackupOutcome::Status::cancelled);
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_FALSE(keychainRead(ConnectionSecrets::account(payload.connections.first().id, SecretField::password)).found());
}

TEST(BackupRoundTrip, AHungKeyringLeavesTheWindowRunningAndEndsExportAndImportWithItsSentence)
{
    KeyringFixture keyring;
    KeyringWorker worker(std::chrono::milliseconds(1000));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.vorel"));
    World world;
    BackupPayload payload;
    SSHConnection imported = connection(QStringLiteral("imported"), QStringLiteral("G"));
    payload.connections = {imported};
    payload.secrets.insert(json::uuidString(imported.id), BackupSecrets{QStringLiteral("pw"), {}, {}});
    const QByteArray sealed = encryptBackup(payload, backupPassword);

    // The keyring process is frozen after World has saved its secrets, as those writes need an
    // answer.
    FrozenProcess frozen(keyring.keyringPid());
    int ticks = 0;
    QTimer ticker;
    // The timer fires on this thread's event loop, so a count above zero shows that the loop kept
    // turning while the keyring gave no answer. A blocking keyring call here would leave the count
    // at zero.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);

    // An export carries no secret it could not read: nothing is written.
    BackupRunner runner;
    // The worker is built with 1000 ms, far below the two minutes await allows.
    runner.setKeyring(&worker);
    ASSERT_TRUE(runner.startExport({world.store.connections(), world.vault.items(), false, backupPassword, path}));
    const BackupOutcome exported = await(runner);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(exported.status, BackupOutcome::Status::failed);
    EXPECT_EQ(exported.error, KeyringWorker::noAnswerSentence());
    EXPECT_FALSE(QFile::exists(path));

    // An import runs to its end: the record is saved and named as not written.
    ticks = 0;
    // The payload was sealed beforehand and the vault is null, so the one keyring write this
    // import needs is the password of "imported".
    ASSERT_TRUE(runner.startImport(sealed, backupPassword, &world.store, nullptr));
    const BackupOutcome outcome = await(runner);
    EXPECT_GT(ticks, 0);
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.import.failedWrites, QStringList{QStringLiteral("imported")});
    EXPECT_TRUE(world.store.connection(imported.id));
}

TEST(BackupRoundTrip, OnlyARegularFileWithinTheCapIsReadAsABackup)
{
    KeyringFixture keyring;
    QTemporaryDir dir;
    ConnectionStore store;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sparse: one byte past the cap without the disk space it names.
    const QString huge = dir.filePath(QStringLiteral("huge.vorelbackup"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(maximumBackupFileBytes + 1));
    }
    const QString notValid = QStringLiteral("This is not a valid Vorel backup file.");
    // Paths that must be turned down before their content is read: an endless device, a pipe, a
    // file one byte too large and a directory share one message. A path that does not exist gets
    // the system's own error text.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/dev/zero"), notValid},
        {fifo, notValid}, // nobody writes to it: a blocking open would never return
        {huge, notValid},
        {dir.path(), notValid},
        {dir.filePath(QStringLiteral("missing")), QStringLiteral("No such file or directory")},
    };
    for (const auto& [path, error] : cases) {
        SCOPED_TRACE(path.toStdString());
        BackupRunner runner;
        ASSERT_TRUE(runner.startImportFromFile(path, backupPassword, &store, nullptr));
        const BackupOutcome outcome = await(runner);
        EXPECT_EQ(outcome.status, BackupOutcome::Status::failed);
        EXPECT_EQ(outcome.error, error);
    }
    EXPECT_TRUE(store.connections().isEmpty());

    // A real backup file still opens, straight from its path.
    BackupPayload payload;
    payload.connections = {connection(QStringLiteral("a"), QStringLiteral("G"))};
    const QString path = dir.filePath(QStringLiteral("real.vorelbackup"));
    {
        // The inner block closes the file, which flushes its data before the runner opens the same
        // path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encryptBackup(payload, backupPassword));
    }
    BackupRunner runner;
    ASSERT_TRUE(runner.startImportFromFile(path, backupPassword, &store, nullptr));
    EXPECT_TRUE(await(runner).succeeded());
    EXPECT_TRUE(store.connection(payload.connections.first().id));
}

TEST(BackupRoundTrip, SecretsAreMatchedByUuidInEitherCaseAndAConnectionWithoutAnEntryKeepsItsOwn)
{
    KeyringFixture keyring;
    World world;
    SSHConnection fresh = connection(QStringLiteral("fresh"), QStringLiteral("G"));
    BackupPayload payload;
    // Three different situations: "full" has saved secrets but no entry in the payload, "bare" has
    // an entry, and "fresh" has neither.
    payload.connections = {world.full, world.bare, fresh};
    payload.vaultItems = QList<VaultItem>{world.linked};
    // Keys in lower case, as any writer may spell them, and one that is no UUID.
    const auto lower = [](const QUuid& id) { return json::uuidString(id).toLower(); };
    payload.secrets.insert(lower(world.bare.id), BackupSecrets{QStringLiteral("bare-pw"), {}, QStringLiteral("KEY2")});
    payload.secrets.insert(QStringLiteral("not-a-uuid"), BackupSecrets{QStringLiteral("x"), {}, {}});
    payload.vaultSecrets = QMap<QString, QString>{{lower(world.linked.id), QStringLiteral("restored-secret")}};
    payload.vaultTOTPSecrets = QMap<QString, QString>{{lower(world.linked.id), QStringLiteral("GEZDGNBVGY3TQOJQ")}};
    // Deleted so that the one-time-code seed found at the end must come from the payload.
    ASSERT_TRUE(keychainDelete(world.linked.totpAccount()));

    BackupRunner runner;
    ASSERT_TRUE(runner.startImport(encryptBackup(payload, backupPassword), backupPassword, &world.store, &world.vault));
    const BackupOutcome outcome = await(runner);
    ASSERT_TRUE(outcome.succeeded()) << outcome.error.toStdString();
    EXPECT_EQ(outcome.connections, 3);
    EXPECT_TRUE(outcome.import.failedWrites.isEmpty());

    EXPECT_EQ(ConnectionStore::loadSecrets(world.bare.id), secrets("bare-pw", "", "KEY2", ""));
    // No entry for "full": its password, passphrase, key and gateway password stay, and it is named.
    EXPECT_EQ(ConnectionStore::loadSecrets(world.full.id), secrets("pw", "phrase", "KEY", "gw"));
    // "fresh" had no entry either, but it also had nothing saved that could be kept, so it is not
    // named.
    EXPECT_EQ(outcome.import.keptSecrets, QStringList{QStringLiteral("full")});
    EXPECT_TRUE(world.store.connection(fresh.id));
    EXPECT_EQ(ConnectionStore::loadSecrets(fresh.id), ConnectionSecrets());
    EXPECT_EQ(keychainRead(world.linked.secretAccount()).value, QStringLiteral("restored-secret"));
    EXPECT_EQ(keychainRead(world.linked.totpAccount()).value, QStringLiteral("GEZDGNBVGY3TQOJQ"));
    EXPECT_EQ(keptSecretsMessage(outcome.import.keptSecrets),
              QStringLiteral("The backup has no secrets for full, so their saved secrets were kept."));
}
