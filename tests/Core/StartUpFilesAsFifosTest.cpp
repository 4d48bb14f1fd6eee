// A FIFO at the path of a file that is read at start must neither hold the
// reader in open() nor be written over unnoticed: it is treated as a file
// that cannot be read, set aside under another name (which the start-up alert
// lists), and the store starts empty.
#include "Assistant/HistoryStore.h"
#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"
#include "SSH/HostKeyStore.h"
#include "Vault/VaultStore.h"
#include "support/FifoAt.h"
#include "support/SpinUntil.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorel;
using namespace vorel::test;

namespace {

// Points an environment variable elsewhere for one test, so the tests after
// it in the same process see the folders they expect.
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const std::string& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~EnvironmentFor()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A data directory of the test's own, with a FIFO at each of the named files.
struct FifosInTheDataDirectory {
    const EnvironmentFor dataDirectory{"VOREL_DATA_DIR", makeTempDir("data")};
    std::vector<std::unique_ptr<FifoAt>> fifos;
    const qsizetype setAsideBefore = setAsideFiles().size();

    explicit FifosInTheDataDirectory(std::initializer_list<const char*> names)
    {
        for (const char* name : names) fifos.push_back(std::make_unique<FifoAt>(path(name).toStdString()));
    }
    static QString path(const char* name) { return QDir(vorel::dataDirectory()).filePath(QLatin1String(name)); }

    // Every FIFO was read without waiting and set aside, still a FIFO under
    // its new name, one set-aside file each.
    void expectSetAsideUnread() const
    {
        const QStringList setAside = setAsideFiles().mid(setAsideBefore);
        EXPECT_EQ(setAside.size(), qsizetype(fifos.size())) << setAside.join(u' ').toStdString();
        for (const auto& fifo : fifos) {
            EXPECT_FALSE(fifo->hadToRelease()) << fifo->path() << " held its reader";
            EXPECT_FALSE(isFifo(fifo->path())) << fifo->path() << " was not set aside";
        }
        for (const QString& file : setAside) EXPECT_TRUE(isFifo(file.toStdString())) << file.toStdString();
    }
};

} // namespace

TEST(StartUpFilesAsFifos, ConnectionsAndGroupsStartEmptyAndTheFifosAreSetAside)
{
    FifosInTheDataDirectory data({"connections.json", "groups.json"});
    ConnectionStore store;
    EXPECT_TRUE(store.connections().isEmpty());
    EXPECT_TRUE(store.customGroups().isEmpty());
    data.expectSetAsideUnread();

    store.addGroup(QStringLiteral("Home"));
    EXPECT_EQ(StoreFile::read(data.path("groups.json")).state, StoreFile::State::read);
}

TEST(StartUpFilesAsFifos, TheVaultStartsEmptyAndTheFifosAreSetAside)
{
    FifosInTheDataDirectory data({"vault.json", "vault-groups.json"});
    VaultStore vault;
    EXPECT_TRUE(vault.items().isEmpty());
    data.expectSetAsideUnread();

    vault.createGroup(QStringLiteral("Home"));
    EXPECT_EQ(StoreFile::read(data.path("vault-groups.json")).state, StoreFile::State::read);
}

TEST(StartUpFilesAsFifos, HistoryStartsEmptyAndTheFifoIsSetAside)
{
    FifosInTheDataDirectory data({"history.json"});
    HistoryStore history;
    // The file may be read off the main thread: wait until it was.
    ASSERT_TRUE(spinUntil([&] { return setAsideFiles().size() > data.setAsideBefore; }));
    EXPECT_TRUE(history.entries().isEmpty());
    data.expectSetAsideUnread();
}

TEST(StartUpFilesAsFifos, HostKeysStartEmptyAndTheFifoIsSetAsideBeforeTheFirstSave)
{
    FifosInTheDataDirectory data({"known_hosts"});
    const std::string path = data.path("known_hosts").toStdString();
    HostKeyStore store(path);
    const std::string key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";
    EXPECT_EQ(store.lookup("one.example", 22, key).kind, HostKeyStore::LookupResult::Kind::unknown);
    EXPECT_TRUE(isFifo(path)); // loading writes nothing

    store.remember("one.example", 22, key);
    data.expectSetAsideUnread();
    EXPECT_EQ(StoreFile::read(data.path("known_hosts")).bytes, QByteArray::fromStdString("one.example:22 " + key + "\n"));
}

TEST(StartUpFilesAsFifos, SettingsStartEmptyAndTheFifoIsSetAside)
{
    const EnvironmentFor config("XDG_CONFIG_HOME", makeTempDir("config"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(UserDefaults::path()).path()));
    const qsizetype setAsideBefore = setAsideFiles().size();
    const FifoAt fifo(UserDefaults::path().toStdString());

    EXPECT_FALSE(UserDefaults::contains(QStringLiteral("vorel.language")));
    EXPECT_FALSE(fifo.hadToRelease());
    EXPECT_FALSE(isFifo(fifo.path()));
    ASSERT_EQ(setAsideFiles().size(), setAsideBefore + 1);
    EXPECT_TRUE(isFifo(setAsideFiles().last().toStdString()));

    EXPECT_TRUE(UserDefaults::setValue(QStringLiteral("vorel.language"), QStringLiteral("en")));
    EXPECT_EQ(UserDefaults::storedString(QStringLiteral("vorel.language")), QStringLiteral("en"));
}

TEST(StartUpFilesAsFifos, StoreFileReadsAFifoAsUnreadableAndNothingAsMissing)
{
    const QString folder = QString::fromStdString(makeTempDir("reads"));
    const FifoAt fifo((folder + QStringLiteral("/fifo")).toStdString());
    EXPECT_EQ(StoreFile::read(QString::fromStdString(fifo.path())).state, StoreFile::State::unreadable);
    EXPECT_FALSE(fifo.hadToRelease());
    EXPECT_EQ(StoreFile::read(folder).state, StoreFile::State::unreadable);
    EXPECT_EQ(StoreFile::read(folder + QStringLiteral("/none")).state, StoreFile::State::missing);
    // A link to nothing is something there all the same.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/none"), folder + QStringLiteral("/dangling")));
    EXPECT_EQ(StoreFile::read(folder + QStringLiteral("/dangling")).state, StoreFile::State::unreadable);
}
