#include "Core/PooledWork.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace vorel {

namespace {

// The one count of jobs in flight, whichever pool runs them.
struct PooledWorkCount {
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
};

PooledWorkCount& count()
{
    // Never destroyed: the last job may end while the process exits.
    static PooledWorkCount* const instance = new PooledWorkCount;
    return *instance;
}

bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

namespace detail {

void pooledWorkStarted() noexcept
{
    std::lock_guard lock(count().mutex);
    ++count().running;
}

void pooledWorkEnded() noexcept
{
    {
        std::lock_guard lock(count().mutex);
        --count().running;
    }
    count().ended.notify_all();
}

} // namespace detail

bool waitForPooledWork(std::optional<std::chrono::milliseconds> limit)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = limit ? std::optional(Clock::now() + *limit) : std::nullopt;
    // Between looks at the count the main thread's queue is served, so a job
    // that waits for an answer from there is not left waiting.
    const auto slice = std::chrono::milliseconds(20);
    const bool serveQueue = onMainThread();
    for (;;) {
        {
            std::unique_lock lock(count().mutex);
            auto until = Clock::now() + slice;
            if (deadline && *deadline < until) until = *deadline;
            if (count().ended.wait_until(lock, until, [] { return count().running == 0; })) return true;
        }
        if (deadline && Clock::now() >= *deadline) return false;
        if (serveQueue) QCoreApplication::processEvents();
    }
}

} // namespace vorel
