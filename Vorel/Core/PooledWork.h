#pragma once

#include "Core/ThreadHandOff.h"

#include <QRunnable>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace vorel {

namespace detail {

// Every job handed to a pool through startPooled is counted from the moment it
// is made until it has been destroyed, so the end of the program (and of each
// test) can wait for the last one.
void pooledWorkStarted() noexcept;
void pooledWorkEnded() noexcept;

// The job as the pool runs it, built whole before it is handed over (a
// runnable made by the pool from a function would be built after our
// announcement, so the sanitizer could not see its hand-off).
template <typename Work>
class PooledWork final : public QRunnable {
public:
    explicit PooledWork(Work work) : m_work(std::in_place, std::move(work))
    {
        setAutoDelete(true);
        pooledWorkStarted();
    }
    ~PooledWork() override
    {
        acceptHandOff(this);
        // What the work holds (a client, a guard) goes on this thread before
        // the job counts as ended.
        m_work.reset();
        pooledWorkEnded();
    }

    void run() override
    {
        acceptHandOff(this);
        (*m_work)();
    }

private:
    std::optional<Work> m_work;
};

} // namespace detail

// Runs work on a thread of pool. Work may be move-only.
template <typename Work>
void startPooled(QThreadPool& pool, Work work)
{
    auto job = std::make_unique<detail::PooledWork<Work>>(std::move(work));
    announceHandOff(job.get());
    pool.start(job.release());
}

// Waits on the main thread until every job started through startPooled has
// ended, delivering the calls they queue for the main thread meanwhile (a job
// may wait for one of them). Called once the objects that started the work
// are gone and have cancelled what they could, so no job outlives its program
// or its test. Gives up after `limit` when one is given, and says whether all
// had ended.
bool waitForPooledWork(std::optional<std::chrono::milliseconds> limit = std::nullopt);

} // namespace vorel
