/*
 * Drives KeyringWorker from the main thread and checks that replies arrive later on that same
 * thread, that requests without an answer end at the deadline, and that shutting down does not
 * wait for a stuck call. A request returns at once, so the tests spin until an optional is filled
 * by the callback; an empty optional means "no reply yet". FrozenProcess stops the keyring daemon
 * to produce requests that get no answer.
 */
#include "Core/KeyringWorker.h"
#include "Core/SecretServiceKeychain.h"
#include "support/FrozenProcess.h"
#include "support/KeyringFixture.h"
#include "support/SpinUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace vorel;
using namespace vorel::test;
using namespace std::chrono_literals;

namespace {

class KeyringWorkerTest : public ::testing::Test {
protected:
    // A member of the fixture, so the keyring is there before the test body starts and outlives
    // the workers and frozen processes declared in it.
    test::KeyringFixture keyring;
};

TEST_F(KeyringWorkerTest, SavesReadsBatchesAndDeletesWithRepliesOnTheMainThread)
{
    KeyringWorker worker;
    QObject context;
    int replies = 0;
    bool onMainThread = true;
    // Called by every callback of this test. One reply on a wrong thread turns onMainThread false
    // for good.
    const auto note = [&] {
        ++replies;
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    };

    std::optional<KeyringWriteReply> saved;
    worker.save(QStringLiteral("pässword"), QStringLiteral("a.password"), KeychainAccessibility::afterFirstUnlock,
                &context, [&](const KeyringWriteReply& r) { note(); saved = r; });
    // Never answered inside the request itself.
    EXPECT_FALSE(saved);
    ASSERT_TRUE(spinUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(saved->done);
    EXPECT_FALSE(saved->timedOut);
    EXPECT_TRUE(saved->message().isEmpty());

    std::optional<KeyringReadReply> read;
    std::optional<KeyringBatchReply> batch;
    worker.read(QStringLiteral("a.password"), &context, [&](const KeyringReadReply& r) { note(); read = r; });
    // "b.password" was never saved. In a batch a missing item is reported as notFound and does not
    // count as a failure.
    worker.readAll({QStringLiteral("a.password"), QStringLiteral("b.password")}, &context,
                   [&](const KeyringBatchReply& r) { note(); batch = r; });
    ASSERT_TRUE(spinUntil([&] { return read && batch; }));
    EXPECT_EQ(read->read.text(), QStringLiteral("pässword"));
    EXPECT_EQ(batch->value(QStringLiteral("a.password")).text(), QStringLiteral("pässword"));
    EXPECT_EQ(batch->value(QStringLiteral("b.password")).status, KeychainRead::Status::notFound);
    EXPECT_FALSE(batch->anyFailed());

    // A request of several calls that belong together runs as one.
    std::optional<std::optional<QString>> swapped;
    // The outer optional shows that the reply has come; the inner one is the reply itself, which
    // can be empty too.
    worker.perform<QString>(
        [](const SecretServiceKeychain& keychain) {
            const QString old = keychain.read(QStringLiteral("a.password")).value;
            keychain.save(QStringLiteral("new"), QStringLiteral("a.password"), KeychainAccessibility::afterFirstUnlock);
            return old;
        },
        &context, [&](std::optional<QString> old) { note(); swapped = old; });
    ASSERT_TRUE(spinUntil([&] { return swapped.has_value(); }));
    EXPECT_EQ(*swapped, QStringLiteral("pässword"));
    EXPECT_EQ(keyring.secretTool({"lookup", "service", keychainServiceName.toStdString(), "account", "a.password"}).output,
              "new");

    std::optional<KeyringWriteReply> removed;
    worker.remove(QStringLiteral("a.password"), &context, [&](const KeyringWriteReply& r) { note(); removed = r; });
    ASSERT_TRUE(spinUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(removed->done);
    // One reply each for save, read, readAll, perform and remove; a callback run twice would show
    // here.
    EXPECT_EQ(replies, 5);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(worker.pendingCount(), 0);
}

TEST_F(KeyringWorkerTest, AStoppedDaemonLeavesTheMainThreadRunningAndEveryRequestEndsAtTheDeadline)
{
    // A short deadline keeps the test quick, as all three requests have to run into it.
    KeyringWorker worker(300ms);
    QObject context;
    FrozenProcess frozen(keyring.keyringPid());

    std::optional<KeyringReadReply> read;
    std::optional<KeyringBatchReply> batch;
    std::optional<KeyringWriteReply> saved;
    worker.read(QStringLiteral("a.password"), &context, [&](const KeyringReadReply& r) { read = r; });
    worker.readAll({QStringLiteral("a.password"), QStringLiteral("a.passphrase")}, &context,
                   [&](const KeyringBatchReply& r) { batch = r; });
    worker.save(QStringLiteral("x"), QStringLiteral("b.password"), KeychainAccessibility::afterFirstUnlock, &context,
                [&](const KeyringWriteReply& r) { saved = r; });

    // A main-thread timer keeps firing while the reads wait.
    int ticksWhilePending = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Counts only while none of the three has been answered, so ticks after the first reply
        // prove nothing and are left out.
        if (!read && !batch && !saved) ++ticksWhilePending;
    });
    // At 5 ms the timer could fire about 60 times within the 300 ms deadline. One tick is enough
    // to pass, which leaves room for a slow machine.
    ticker.start(5);
    ASSERT_TRUE(spinUntil([&] { return read && batch && saved; }));
    EXPECT_GT(ticksWhilePending, 0);

    EXPECT_TRUE(read->timedOut);
    // A timeout counts as a failed read, so it cannot be mistaken for a secret that does not
    // exist.
    EXPECT_TRUE(read->read.failed());
    EXPECT_EQ(read->message(), QStringLiteral("The keyring did not answer, so the saved secrets could not be read."));
    EXPECT_TRUE(batch->timedOut);
    EXPECT_TRUE(batch->anyFailed());
    // Every account asked for gets its own failed entry, not just the batch as a whole.
    EXPECT_TRUE(batch->value(QStringLiteral("a.passphrase")).failed());
    EXPECT_EQ(batch->message(), KeyringWorker::noAnswerSentence());
    EXPECT_TRUE(saved->timedOut);
    EXPECT_FALSE(saved->done);
    // Requests that timed out are no longer pending, even though the daemon is still stopped.
    EXPECT_EQ(worker.pendingCount(), 0);

    // Once the daemon runs again the worker is not wedged behind the old calls:
    // a read is answered again. The daemon, just woken, may still miss this
    // test's short deadline on a busy machine, so a timed-out read is asked
    // again (a wedged worker would time out every one).
    frozen.thaw();
    std::optional<KeyringReadReply> later;
    const auto askLater = [&] {
        worker.read(QStringLiteral("c.password"), &context, [&](const KeyringReadReply& r) { later = r; });
    };
    askLater();
    ASSERT_TRUE(spinUntil([&] {
        if (later && later->timedOut) {
            // Cleared before asking again, so that the old timed-out reply does not end the wait.
            later.reset();
            askLater();
        }
        return later.has_value();
    }));
    // Nothing was saved under this account, so notFound is a real answer from the daemon; a
    // timeout would read as failed.
    EXPECT_EQ(later->read.status, KeychainRead::Status::notFound);
}

TEST_F(KeyringWorkerTest, TheDeadlineStandsStillWhileTheUnlockPromptIsUpAndGoneContextsGetNothing)
{
    KeyringWorker worker(100ms);
    FrozenProcess frozen(keyring.keyringPid());
    QObject context;
    auto goneContext = std::make_unique<QObject>();
    bool goneCalled = false;
    worker.read(QStringLiteral("a.password"), goneContext.get(), [&](const KeyringReadReply&) { goneCalled = true; });
    // The context is gone before any reply can be delivered. The request itself lives on and still
    // counts as pending below.
    goneContext.reset();

    worker.setUnlockPromptShown(true);
    std::optional<KeyringReadReply> read;
    worker.read(QStringLiteral("a.password"), &context, [&](const KeyringReadReply& r) { read = r; });
    // Several deadlines' worth of main-thread time pass with the prompt up.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    // Eight ticks of 50 ms are about 400 ms, four times the deadline. A reply that comes too early
    // ends the wait at once and fails the next check.
    ASSERT_TRUE(spinUntil([&] { return ticks >= 8 || read.has_value(); }));
    EXPECT_FALSE(read.has_value());
    // Both reads are still waiting, including the one whose context is gone.
    EXPECT_EQ(worker.pendingCount(), 2);

    // The deadline runs again from here, and with the daemon still stopped both requests can only
    // time out.
    worker.setUnlockPromptShown(false);
    // Waiting for the count to reach 0 makes sure that the request without a context has ended
    // too, before goneCalled is checked.
    ASSERT_TRUE(spinUntil([&] { return read.has_value() && worker.pendingCount() == 0; }));
    EXPECT_TRUE(read->timedOut);
    EXPECT_FALSE(goneCalled);
}

TEST_F(KeyringWorkerTest, DestroyingTheWorkerWhileTheDaemonIsStoppedDoesNotHang)
{
    // Declared outside the inner block, so the daemon is still stopped while the worker is being
    // destroyed.
    FrozenProcess frozen(keyring.keyringPid());
    bool called = false;
    {
        KeyringWorker worker;
        // There is no context object here whose end could hold the callback back; destroying the
        // worker has to be enough.
        worker.read(QStringLiteral("a.password"), nullptr, [&](const KeyringReadReply&) { called = true; });
        QThread::msleep(50); // let the worker enter the keyring call
    }
    // Gives a reply that was already queued the chance to run, so a late callback would be
    // noticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
