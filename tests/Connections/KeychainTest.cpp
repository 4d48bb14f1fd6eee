/*
 * Drives the keychain save, read, date and delete functions against a secret service held by a
 * KeyringFixture, and checks the result from outside with secret-tool. A test that needs a service
 * creates its fixture before the first keychain call; one test does without and points the session
 * bus at a path with nothing behind it. The tests keep two outcomes of a read apart: notFound
 * means the service answered that there is no such item, failed means no usable answer came. Saves
 * and deletes report plain success or refusal.
 */
#include "Core/Keychain.h"
#include "support/KeyringFixture.h"
#include "support/RunCommand.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace vorel;
using namespace vorel::test;

namespace {

// How many items the service holds under the account, and their attributes.
std::string itemsOf(const KeyringFixture& keyring, const std::string& account)
{
    // secret-tool prints the attributes of each item on stderr and the rest on stdout.
    const CommandResult result =
        keyring.secretTool({"search", "--all", "--unlock", "service", "com.kestrix.vorel", "account", account});
    return result.output + result.errors;
}

int countOf(const std::string& text, const std::string& needle)
{
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

} // namespace

TEST(Keychain, SavesUpdatesReadsDatesAndDeletesOneItemPerAccount)
{
    KeyringFixture keyring;
    const QString account = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.password");

    // Nothing is stored yet: a read must say notFound rather than failed, and the date is empty.
    EXPECT_EQ(keychainRead(account).status, KeychainRead::Status::notFound);
    EXPECT_FALSE(keychainModificationDate(account));
    ASSERT_TRUE(keychainSave(QStringLiteral("abc"), account, KeychainAccessibility::afterFirstUnlock));
    EXPECT_EQ(keychainRead(account).text(), QStringLiteral("abc"));
    // An outside lookup by service and account must give exactly these bytes, so the value is
    // stored as plain text with nothing added around it.
    EXPECT_EQ(keyring.secretTool({"lookup", "service", "com.kestrix.vorel", "account", account.toStdString()}).output, "abc");
    const auto first = keychainModificationDate(account);
    ASSERT_TRUE(first);

    // The keyring counts whole seconds.
    QThread::msleep(1100);
    // The text has an accented letter and a character that takes two UTF-16 units in a QString, so
    // a conversion that loses either shows up in the next read.
    ASSERT_TRUE(keychainSave(QStringLiteral("d\u00e9f \U0001F511"), account, KeychainAccessibility::whenUnlockedThisDeviceOnly));
    EXPECT_EQ(keychainRead(account).text(), QStringLiteral("d\u00e9f \U0001F511"));
    const auto second = keychainModificationDate(account);
    ASSERT_TRUE(second);
    // The comparison is strict and needs the pause above: two saves within one second could carry
    // equal times.
    EXPECT_GT(*second, *first);
    // A new accessibility class updates the same item and moves it to that class.
    const std::string items = itemsOf(keyring, account.toStdString());
    EXPECT_EQ(countOf(items, "attribute.account = "), 1) << items;
    EXPECT_NE(items.find("attribute.accessibility = whenUnlockedThisDeviceOnly"), std::string::npos) << items;

    // Another account is another item.
    ASSERT_TRUE(keychainSave(QStringLiteral("other"), account + QStringLiteral("x"), KeychainAccessibility::afterFirstUnlock));
    EXPECT_EQ(keychainRead(account).text(), QStringLiteral("d\u00e9f \U0001F511"));

    // The empty value deletes; deleting what is not there succeeds.
    EXPECT_TRUE(keychainSave(QString(), account, KeychainAccessibility::afterFirstUnlock));
    // Saving an empty string must leave no item behind, which is why the read gives notFound and
    // not an empty text.
    EXPECT_EQ(keychainRead(account).status, KeychainRead::Status::notFound);
    EXPECT_TRUE(keychainSave(QString(), account, KeychainAccessibility::afterFirstUnlock));
    EXPECT_TRUE(keychainDelete(account));
    EXPECT_TRUE(keychainDelete(account + QStringLiteral("x")));
    EXPECT_EQ(keychainRead(account + QStringLiteral("x")).status, KeychainRead::Status::notFound);
}

TEST(Keychain, ItemsOfOtherToolsAreFoundAndBytesThatAreNotUtf8FailTheRead)
{
    KeyringFixture keyring;
    ASSERT_TRUE(keyring.secretTool({"store", "--label=x", "service", "com.kestrix.vorel", "account", "plain"}, "from tool").succeeded());
    // The bytes 0xff and 0xfe cannot occur in UTF-8, so this value has no valid text form.
    ASSERT_TRUE(keyring.secretTool({"store", "--label=x", "service", "com.kestrix.vorel", "account", "binary"}, "\xff\xfe\x80").succeeded());
    ASSERT_TRUE(keyring.secretTool({"store", "--label=x", "service", "another.app", "account", "plain"}, "not ours").succeeded());

    EXPECT_EQ(keychainRead(QStringLiteral("plain")).text(), QStringLiteral("from tool"));
    const KeychainRead binary = keychainRead(QStringLiteral("binary"));
    // The item exists, so notFound would be wrong here. The value stays empty, so no partly
    // decoded text reaches the caller.
    EXPECT_EQ(binary.status, KeychainRead::Status::failed);
    EXPECT_TRUE(binary.value.isEmpty());
    // Saving updates the tool's item rather than adding a second one.
    ASSERT_TRUE(keychainSave(QStringLiteral("ours now"), QStringLiteral("plain"), KeychainAccessibility::afterFirstUnlock));
    EXPECT_EQ(countOf(itemsOf(keyring, "plain"), "attribute.account = "), 1);
    // Both items use the account "plain" and differ in the service, so the save above must have
    // matched on the service as well.
    EXPECT_EQ(keyring.secretTool({"lookup", "service", "another.app", "account", "plain"}).output, "not ours");
}

TEST(Keychain, ALockedKeyringFailsReadsAndRefusesWritesWithoutPrompting)
{
    KeyringFixture keyring;
    // Stored while the keyring is open, so the locked calls below have an existing item to read,
    // overwrite and delete.
    ASSERT_TRUE(keychainSave(QStringLiteral("kept"), QStringLiteral("a"), KeychainAccessibility::afterFirstUnlock));
    keyring.lock();

    EXPECT_EQ(keychainRead(QStringLiteral("a")).status, KeychainRead::Status::failed);
    EXPECT_FALSE(keychainSave(QStringLiteral("overwritten"), QStringLiteral("a"), KeychainAccessibility::afterFirstUnlock));
    // An empty value takes the deleting path of a save, which has to be refused just like the
    // overwriting one.
    EXPECT_FALSE(keychainSave(QString(), QStringLiteral("a"), KeychainAccessibility::afterFirstUnlock));
    EXPECT_FALSE(keychainDelete(QStringLiteral("a")));
    EXPECT_FALSE(keychainSave(QStringLiteral("new"), QStringLiteral("b"), KeychainAccessibility::afterFirstUnlock));
    EXPECT_TRUE(keyring.isLocked()); // nothing unlocked it behind the user's back

    keyring.unlock();
    // The old text proves that none of the refused calls was carried out late, once the keyring
    // opened. The same goes for "b", which must still be absent.
    EXPECT_EQ(keychainRead(QStringLiteral("a")).text(), QStringLiteral("kept"));
    EXPECT_EQ(keychainRead(QStringLiteral("b")).status, KeychainRead::Status::notFound);
}

TEST(Keychain, WithoutASecretServiceEverythingFails)
{
    // No bus can be reached at this path, so reads must give failed: notFound would make a missing
    // service look like a missing item.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    EXPECT_EQ(keychainRead(QStringLiteral("a")).status, KeychainRead::Status::failed);
    EXPECT_FALSE(keychainSave(QStringLiteral("x"), QStringLiteral("a"), KeychainAccessibility::afterFirstUnlock));
    EXPECT_FALSE(keychainDelete(QStringLiteral("a")));
    EXPECT_FALSE(keychainModificationDate(QStringLiteral("a")));
}

TEST(Keychain, CallableFromSeveralThreadsAtOnce)
{
    KeyringFixture keyring;
    std::vector<std::thread> threads;
    // Atomic because the four threads count into it at once.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 10; ++i) {
                // Thread 2 in round 5 uses account "thread2.5" and value "v2-5". No two threads
                // share an item, so a wrong value can only come from calls getting mixed up.
                const QString account = QStringLiteral("thread%1.%2").arg(t).arg(i);
                const QString value = QStringLiteral("v%1-%2").arg(t).arg(i);
                if (!keychainSave(value, account, KeychainAccessibility::afterFirstUnlock)) ++wrong;
                if (keychainRead(account).text() != value) ++wrong;
                if (!keychainDelete(account)) ++wrong;
            }
        });
    }
    // Joining comes before the count is read, and before the vector goes: destroying a thread that
    // is still joinable ends the process.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
