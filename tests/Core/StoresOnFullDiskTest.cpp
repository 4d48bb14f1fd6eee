// Every store's save on a full file system: a real tmpfs of 64 KiB in a mount
// namespace of the test's own, filled to the last byte. A write that cannot
// be made must leave the old file's bytes on disk, while the store's memory
// keeps the change.
#include "Assistant/HistoryWriter.h"
#include "Core/ConnectionStore.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"
#include "SSH/HostKeyStore.h"
#include "Vault/VaultStore.h"
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace vorel;
using namespace vorel::test;

namespace {

constexpr std::size_t smallDisk = 64 * 1024;

QString fileIn(const std::string& folder, const QString& name)
{
    return QString::fromStdString(folder) + u'/' + name;
}

QByteArray bytesOf(const QString& path)
{
    const StoreFile::Contents contents = StoreFile::read(path);
    EXPECT_EQ(contents.state, StoreFile::State::read) << path.toStdString();
    return contents.bytes;
}

// What a failed save must not leave: a temporary file beside the store's.
QStringList hiddenEntries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

SSHConnection connectionNamed(const QString& name)
{
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.name = name;
    connection.host = name + QStringLiteral(".example");
    connection.port = 22;
    connection.username = QStringLiteral("root");
    connection.group = QStringLiteral("General");
    connection.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), QTimeZone::utc());
    return connection;
}

} // namespace

TEST(StoresOnAFullDisk, ConnectionsAndGroupsKeepTheirOldFiles)
{
    const auto folder = smallTmpfsForThisTest(smallDisk);
    if (!folder) return;
    qputenv("VOREL_DATA_DIR", QByteArray::fromStdString(*folder));
    QList<SSHConnection> saved;
    for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) saved.append(connectionNamed(QLatin1String(name)));
    const QString connectionsFile = fileIn(*folder, QStringLiteral("connections.json"));
    const QString groupsFile = fileIn(*folder, QStringLiteral("groups.json"));
    ASSERT_TRUE(StoreFile::write(connectionsFile, json::encode(encodeConnections(saved))));
    ASSERT_TRUE(StoreFile::write(groupsFile, json::encode(QJsonArray{QStringLiteral("Work")})));
    const QByteArray connectionsBefore = bytesOf(connectionsFile);
    const QByteArray groupsBefore = bytesOf(groupsFile);

    ConnectionStore store;
    ASSERT_EQ(store.connections().size(), saved.size());
    fillFileSystem(*folder);

    // Opening a connection marks it used and saves.
    store.markConnected(saved.first().id);
    store.addGroup(QStringLiteral("Home"));

    EXPECT_EQ(bytesOf(connectionsFile), connectionsBefore);
    EXPECT_EQ(bytesOf(groupsFile), groupsBefore);
    EXPECT_EQ(hiddenEntries(*folder), QStringList());
    const auto marked = std::find_if(store.connections().begin(), store.connections().end(),
        [&](const SSHConnection& c) { return c.id == saved.first().id; });
    ASSERT_NE(marked, store.connections().end());
    EXPECT_TRUE(marked->lastConnectedAt);
    EXPECT_TRUE(store.customGroups().contains(QStringLiteral("Home")));
}

TEST(StoresOnAFullDisk, VaultFilesKeepTheirOldBytes)
{
    const auto folder = smallTmpfsForThisTest(smallDisk);
    if (!folder) return;
    qputenv("VOREL_DATA_DIR", QByteArray::fromStdString(*folder));
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("mail");
    item.group = QStringLiteral("General");
    const QString itemsFile = fileIn(*folder, QStringLiteral("vault.json"));
    const QString groupsFile = fileIn(*folder, QStringLiteral("vault-groups.json"));
    ASSERT_TRUE(StoreFile::write(itemsFile, json::encode(QJsonArray{item.toJson()})));
    ASSERT_TRUE(StoreFile::write(groupsFile, json::encode(QJsonArray{QStringLiteral("Work")})));
    const QByteArray itemsBefore = bytesOf(itemsFile);
    const QByteArray groupsBefore = bytesOf(groupsFile);

    VaultStore vault;
    ASSERT_TRUE(vault.item(item.id));
    fillFileSystem(*folder);

    vault.markUsed(item.id);
    vault.createGroup(QStringLiteral("Home"));

    EXPECT_EQ(bytesOf(itemsFile), itemsBefore);
    EXPECT_EQ(bytesOf(groupsFile), groupsBefore);
    EXPECT_EQ(hiddenEntries(*folder), QStringList());
    EXPECT_TRUE(vault.item(item.id)->lastUsedAt);
}

TEST(StoresOnAFullDisk, HistoryKeepsItsOldFile)
{
    const auto folder = smallTmpfsForThisTest(smallDisk);
    if (!folder) return;
    const QString live = fileIn(*folder, QStringLiteral("history.json"));
    QList<HistoryEntry> entries;
    for (int i = 0; i < 20; ++i) {
        HistoryEntry entry;
        entry.id = QUuid::createUuid();
        entry.command = QStringLiteral("echo %1").arg(i);
        entry.connectionName = QStringLiteral("local");
        entry.timestamp = QDateTime(QDate(2025, 1, 1), QTime(12, 0, i), QTimeZone::utc());
        entries.append(entry);
    }
    QString error;
    ASSERT_TRUE(HistoryWriter::writeLiveFile(live, entries, &error)) << error.toStdString();
    const QByteArray before = bytesOf(live);
    fillFileSystem(*folder);

    // The store's own writer thread, as a recorded command saves. What it
    // hands back runs here, on the test's thread, as on the store's.
    entries.prepend(entries.last());
    std::mutex handedBackMutex;
    std::vector<std::function<void()>> handedBack;
    {
        HistoryWriter writer(live, fileIn(*folder, QStringLiteral("history-archive.jsonl")),
            [&](std::function<void()> job) {
                std::lock_guard lock(handedBackMutex);
                handedBack.push_back(std::move(job));
            });
        writer.save(entries);
        writer.flush();
    }
    for (const auto& job : handedBack) job();
    EXPECT_EQ(bytesOf(live), before);
    EXPECT_FALSE(HistoryWriter::writeLiveFile(live, entries, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bytesOf(live), before);
    EXPECT_EQ(hiddenEntries(*folder), QStringList());
}

TEST(StoresOnAFullDisk, HostKeysKeepTheirOldFile)
{
    const auto folder = smallTmpfsForThisTest(smallDisk);
    if (!folder) return;
    const std::string path = *folder + "/known_hosts";
    const std::string first = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    const std::string second = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE1hgWnmmJ9v2bFPHNpsWZJKX7Xxa1ITBUYR0dnCqHbh";
    HostKeyStore store(path);
    store.remember("one.example", 22, first);
    const QByteArray before = bytesOf(QString::fromStdString(path));
    ASSERT_FALSE(before.isEmpty());
    fillFileSystem(*folder);

    store.remember("two.example", 22, second);

    EXPECT_EQ(bytesOf(QString::fromStdString(path)), before);
    EXPECT_EQ(store.lookup("two.example", 22, second).kind, HostKeyStore::LookupResult::Kind::match);
    EXPECT_EQ(hiddenEntries(*folder), QStringList());
}

TEST(StoresOnAFullDisk, SettingsKeepTheirOldFile)
{
    const auto folder = smallTmpfsForThisTest(smallDisk);
    if (!folder) return;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*folder));
    ASSERT_TRUE(UserDefaults::path().startsWith(QString::fromStdString(*folder)));
    // Two pages of settings, and one page left free: room for Qt's lock file
    // but not for the new settings, so the write itself runs out of space.
    ASSERT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.first"), QString(6000, u'k')));
    const QByteArray before = bytesOf(UserDefaults::path());
    ASSERT_GT(before.size(), 4096);
    fillFileSystem(*folder, 4096);

    EXPECT_FALSE(UserDefaults::setValue(QStringLiteral("vorel.second"), 2));

    EXPECT_EQ(bytesOf(UserDefaults::path()), before);
    EXPECT_EQ(hiddenEntries(*folder + "/Vorel"), QStringList());
}
