// A connections.json that holds two records with one id (merged by hand or
// by a sync tool), against a real gnome-keyring on a private bus.
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "Core/SecretServiceKeychain.h"
#include "Core/UserDefaults.h"
#include "StoreFixture.h"
#include "support/FileWriteWatch.h"
#include "support/KeyringFixture.h"
#include "support/SpinUntil.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

std::string lookup(const KeyringFixture& keyring, const QString& account)
{
    return keyring.secretTool({"lookup", "service", keychainServiceName.toStdString(), "account", account.toStdString()})
        .output;
}

// Returns once every request queued on the worker before this one is done.
void drain(KeyringWorker& worker)
{
    bool done = false;
    worker.perform<bool>([](const SecretServiceKeychain&) { return true; }, nullptr,
                         [&](std::optional<bool>) { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
}

const SSHConnection* named(const ConnectionStore& store, const QString& name)
{
    for (const SSHConnection& c : store.connections())
        if (c.name == name) return &c;
    return nullptr;
}

} // namespace

TEST(ConnectionStoreRepeatedIds, EachLaterRecordGetsItsOwnIdAndCopiesAndNoRowTouchesAnother)
{
    KeyringFixture keyring;
    // Three records share one id; in file order "first" comes first, though
    // the list order puts it last.
    SSHConnection first = makeConnection(QStringLiteral("first"), QStringLiteral("General"), 9);
    SSHConnection second = makeConnection(QStringLiteral("second"), QStringLiteral("General"), 1);
    SSHConnection third = makeConnection(QStringLiteral("third"), QStringLiteral("Other"), 2);
    const SSHConnection alone = makeConnection(QStringLiteral("alone"));
    second.id = first.id;
    third.id = first.id;
    const QUuid shared = first.id;
    const QString sharedUuid = json::uuidString(shared);
    writeConnectionsFile({first, alone, second, third});

    ConnectionSecrets secrets;
    secrets.password = QStringLiteral("pw");
    secrets.privateKey = QStringLiteral("-----BEGIN KEY-----\nk\n");
    secrets.gatewayPassword = QStringLiteral("gw");
    ASSERT_EQ(ConnectionStore::storeSecrets(shared, secrets), SecretFields());
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    const QDir icons(dataSubdirectory(QStringLiteral("icons")));
    ASSERT_TRUE(icon.save(icons.filePath(sharedUuid + ".png"), "PNG"));
    UserDefaults::setValue(QStringLiteral("vorel.osHints"), QVariantMap{{sharedUuid, QStringLiteral("debian")}});

    FileWriteWatch watch(dataDirectory().toStdString(), "connections.json");
    KeyringWorker worker;
    ConnectionStore store(worker);
    drain(worker);

    // The first in file order keeps the id; the others have ids of their own.
    ASSERT_EQ(store.connections().size(), 4);
    EXPECT_EQ(names(store.connections()), (QStringList{"second", "third", "first", "alone"}));
    const SSHConnection keeper = *named(store, "first");
    const SSHConnection copy2 = *named(store, "second");
    const SSHConnection copy3 = *named(store, "third");
    EXPECT_EQ(keeper.id, shared);
    EXPECT_EQ(named(store, "alone")->id, alone.id);
    EXPECT_NE(copy2.id, shared);
    EXPECT_NE(copy3.id, shared);
    EXPECT_NE(copy2.id, copy3.id);
    // Nothing but the id changed.
    SSHConnection expected = second;
    expected.id = copy2.id;
    EXPECT_EQ(copy2, expected);

    // Written once, with the new ids.
    EXPECT_EQ(watch.writes(), 1);
    QSet<QUuid> onDisk;
    for (const SSHConnection& c : readConnectionsFile()) onDisk.insert(c.id);
    EXPECT_EQ(onDisk, (QSet<QUuid>{shared, copy2.id, copy3.id, alone.id}));

    // Each got copies of the secrets, icon and OS hint; the first keeps its own.
    for (const QUuid& id : {shared, copy2.id, copy3.id}) {
        const QString uuid = json::uuidString(id);
        SCOPED_TRACE(uuid.toStdString());
        EXPECT_EQ(lookup(keyring, uuid + ".password"), "pw");
        EXPECT_EQ(lookup(keyring, uuid + ".privateKey"), "-----BEGIN KEY-----\nk\n");
        EXPECT_EQ(lookup(keyring, uuid + ".gatewayPassword"), "gw");
        EXPECT_EQ(keychainRead(uuid + ".passphrase").status, KeychainRead::Status::notFound);
        EXPECT_TRUE(QFile::exists(icons.filePath(uuid + ".png")));
        EXPECT_TRUE(store.customIcons().contains(uuid));
        EXPECT_EQ(store.osHints().value(uuid), QStringLiteral("debian"));
        EXPECT_EQ(UserDefaults::value(QStringLiteral("vorel.osHints")).toMap().value(uuid), QStringLiteral("debian"));
    }

    // Renaming one row renames that row only.
    SSHConnection renamed = copy2;
    renamed.name = QStringLiteral("renamed");
    store.upsert(renamed, ConnectionStore::loadSecrets(copy2.id));
    EXPECT_EQ(store.connection(shared)->name, QStringLiteral("first"));
    EXPECT_EQ(store.connection(copy2.id)->name, QStringLiteral("renamed"));
    // Deleting one row deletes that row and its own secrets only.
    EXPECT_EQ(store.deleteConnection(copy3.id), SecretFields());
    EXPECT_EQ(names(store.connections()), (QStringList{"renamed", "first", "alone"}));
    EXPECT_EQ(names(readConnectionsFile()), (QStringList{"renamed", "first", "alone"}));
    EXPECT_EQ(lookup(keyring, sharedUuid + ".password"), "pw");
    EXPECT_EQ(lookup(keyring, json::uuidString(copy2.id) + ".password"), "pw");
    EXPECT_EQ(lookup(keyring, json::uuidString(copy3.id) + ".password"), "");
    EXPECT_EQ(store.deleteConnection(shared), SecretFields());
    EXPECT_EQ(names(store.connections()), (QStringList{"renamed", "alone"}));
    EXPECT_EQ(lookup(keyring, json::uuidString(copy2.id) + ".password"), "pw");

    // The next start finds nothing to repair and writes nothing.
    const int before = watch.writes();
    ConnectionStore again(worker);
    EXPECT_EQ(names(again.connections()), (QStringList{"renamed", "alone"}));
    EXPECT_EQ(watch.writes(), before);
}

