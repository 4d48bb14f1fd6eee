#include "Net/EventLoopGroup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vorel::net;
using namespace std::chrono_literals;

namespace {

template <class T>
T waitValue(const Future<T>& future)
{
    auto result = future.waitFor(10s);
    if (!result) throw std::runtime_error("future did not complete in time");
    return std::move(*result).value();
}

} // namespace

TEST(Promise, FirstCompletionWinsAndCallbacksRunOnceOnTheLoop)
{
    EventLoopGroup group(1);
    auto loop = group.next();
    auto promise = loop->makePromise<int>();

    std::atomic<int> calls{0};
    std::atomic<bool> allOnLoop{true};
    auto recorded = std::make_shared<std::vector<int>>();
    promise.future().whenComplete([&, recorded](const Result<int>& result) {
        allOnLoop = allOnLoop && loop->inEventLoop();
        recorded->push_back(result.value());
        ++calls;
    });

    // Several threads race to complete it; exactly one value lands, and only once.
    std::vector<std::thread> threads;
    for (int i = 1; i <= 8; ++i) threads.emplace_back([promise, i] { promise.succeed(i); });
    for (auto& thread : threads) thread.join();
    promise.fail(std::runtime_error("late"));

    const int value = waitValue(promise.future());
    // A callback added after completion still runs, on the loop, and sees the same value.
    auto after = promise.future().map([&](int v) { return std::make_pair(v, loop->inEventLoop()); });
    const auto [seen, onLoop] = waitValue(after);
    waitValue(loop->submit([] {})); // every queued completion attempt has run by now

    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(allOnLoop.load());
    EXPECT_EQ(*recorded, std::vector<int>{value});
    EXPECT_EQ(seen, value);
    EXPECT_TRUE(onLoop);
}

TEST(Promise, MapAndFlatMapChainValuesAndFailuresAcrossLoops)
{
    EventLoopGroup group(2);
    auto first = group.next();
    auto second = group.next();

    auto promise = first->makePromise<int>();
    auto chained = promise.future()
                       .map([](int v) { return v * 2; })
                       .flatMap([second](int v) { return second->submit([v] { return std::to_string(v); }); })
                       .map([first](const std::string& text) { return text + (first->inEventLoop() ? "@first" : "@elsewhere"); });
    promise.succeed(21);
    EXPECT_EQ(waitValue(chained), "42@first");

    // A throwing step fails everything after it, and later steps never run.
    std::atomic<bool> ranAfterThrow{false};
    auto failed = first->makeSucceededFuture(1)
                      .map([](int) -> int { throw std::out_of_range("step failed"); })
                      .map([&](int v) {
                          ranAfterThrow = true;
                          return v;
                      });
    EXPECT_THROW(waitValue(failed), std::out_of_range);
    EXPECT_FALSE(ranAfterThrow.load());

    // void futures chain as well, and hop onto another loop.
    auto voidPromise = first->makePromise<void>();
    auto hopped = voidPromise.future().hop(second).map([second] { return second->inEventLoop(); });
    voidPromise.succeed();
    EXPECT_TRUE(waitValue(hopped));
    EXPECT_THROW(first->makeFailedFuture<void>(std::logic_error("x")).wait(), std::logic_error);
}

TEST(Promise, DroppedPromiseFailsAsBrokenAndWaitIsRefusedOnALoop)
{
    EventLoopGroup group(1);
    auto loop = group.next();
    std::optional<Future<int>> future;
    {
        auto promise = loop->makePromise<int>();
        future = promise.future();
    }
    try {
        future->wait();
        FAIL() << "an abandoned promise must fail its future";
    } catch (const EventLoopError& error) {
        EXPECT_EQ(error.kind(), EventLoopError::Kind::brokenPromise);
    }

    // Waiting on the loop thread would deadlock: it is refused instead.
    auto pending = loop->makePromise<void>();
    auto refused = loop->submit([pending] { pending.future().wait(); });
    EXPECT_THROW(waitValue(refused), std::logic_error);
    pending.succeed();
}

TEST(EventLoopGroup, ShutdownFromItsOwnLoopNeverJoinsThatThread)
{
    auto group = std::make_shared<EventLoopGroup>(2);
    auto loop = group->next();
    Promise<void> done(loop);

    // The last owner of the group goes away on one of its own loops: the destructor must not wait for itself.
    std::weak_ptr<EventLoopGroup> weak = group;
    loop->execute([group = std::move(group), done]() mutable {
        group.reset();
        done.succeed();
    });
    group = nullptr;
    EXPECT_TRUE(done.future().waitFor(10s).has_value());
    EXPECT_TRUE(weak.expired());

    // A shut-down loop takes no new task, and a submit on it fails instead of hanging.
    for (int i = 0; i < 1000 && !loop->isShuttingDown(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(loop->execute([] {}));
    try {
        loop->submit([] { return 1; }).wait();
        FAIL() << "submit on a stopped loop must fail";
    } catch (const EventLoopError& error) {
        EXPECT_EQ(error.kind(), EventLoopError::Kind::shutdown);
    }
}

TEST(EventLoopGroup, ShutdownRunsQueuedTasksAndWaitsFromOutside)
{
    EventLoopGroup group(3);
    std::atomic<int> ran{0};
    for (int i = 0; i < 300; ++i) group.next()->execute([&] { ++ran; });
    group.shutdown();
    EXPECT_EQ(ran.load(), 300);
    group.shutdown(); // idempotent
}

TEST(ScheduledTask, FiresOnceCancelsAndRepeats)
{
    EventLoopGroup group(1);
    auto loop = group.next();

    Promise<bool> fired(loop);
    loop->scheduleTask(20ms, [fired, loop] { fired.succeed(loop->inEventLoop()); });

    std::atomic<bool> cancelledRan{false};
    auto cancelled = loop->scheduleTask(50ms, [&] { cancelledRan = true; });
    cancelled.cancel();
    cancelled.cancel();
    EXPECT_TRUE(cancelled.isCancelled());

    // A repeated task runs until it is cancelled, here by itself on its third run.
    auto runs = std::make_shared<int>(0);
    Promise<int> stopped(loop);
    auto repeated = std::make_shared<ScheduledTask>();
    // Scheduled from the loop itself, so the handle is stored before the first run can read it.
    waitValue(loop->submit([&] {
        *repeated = loop->scheduleRepeatedTask(1ms, 5ms, [runs, stopped, repeated] {
            if (++*runs == 3) {
                repeated->cancel();
                stopped.succeed(*runs);
            }
        });
    }));

    EXPECT_TRUE(waitValue(fired.future()));
    EXPECT_EQ(waitValue(stopped.future()), 3);
    // Long enough for the cancelled task and a fourth repetition to have run, had they not been cancelled.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(waitValue(loop->submit([runs] { return *runs; })), 3);
    EXPECT_FALSE(cancelledRan.load());
    waitValue(loop->submit([repeated] { *repeated = ScheduledTask(); })); // break the test's own cycle
}

TEST(EventLoopGroup, ShutdownRacingWithAShutdownFromItsOwnLoopDoesNotDeadlock)
{
    for (int round = 0; round < 20; ++round) {
        EventLoopGroup group(2);
        std::atomic<bool> ranInside{false};
        // Queued before the shutdown, so it runs while the outside thread is already waiting for the loops.
        group.next()->execute([&] {
            std::this_thread::sleep_for(2ms);
            group.shutdown();
            ranInside = true;
        });
        group.shutdown();
        EXPECT_TRUE(ranInside.load());
    }
}
