#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "Settings/AIKeyStore.h"
#include "support/KeyringFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

TEST(AIKeyStore, KeystrokesAreSavedInOrderOffTheMainThreadAndTheLastOneStays)
{
    KeyringFixture keyring;
    KeyringWorker worker;
    AIKeyStore store(worker);
    QSignalSpy saved(&store, &AIKeyStore::saved);
    QSignalSpy failed(&store, &AIKeyStore::saveFailed);
    // Typing: each keystroke asks for a save while the first is on its way.
    for (const char* text : {"s", "sk", "sk-1", "sk-12"}) store.save(QString::fromLatin1(text));
    EXPECT_TRUE(store.saving()); // nothing ran on this thread
    ASSERT_TRUE(waitFor([&] { return !saved.isEmpty() && !store.saving(); }));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(keyring.secretTool({"lookup", "service", "com.kestrix.vorel", "account", "ai.custom.key"}).output, "sk-12");

    QSignalSpy loaded(&store, &AIKeyStore::loaded);
    store.load();
    ASSERT_TRUE(waitFor([&] { return !loaded.isEmpty(); }));
    EXPECT_EQ(loaded.first().first().toString(), QStringLiteral("sk-12"));

    // An empty field deletes the item.
    store.save(QString());
    ASSERT_TRUE(waitFor([&] { return saved.size() == 2; }));
    EXPECT_FALSE(keychainRead(AIKeyStore::account()).found());

    // A locked keyring refuses without asking anyone: the failure is reported.
    keyring.lock();
    store.save(QStringLiteral("sk-new"));
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty() || saved.size() == 3; }));
    EXPECT_EQ(failed.size(), 1);
}

} // namespace
} // namespace vorel::test
