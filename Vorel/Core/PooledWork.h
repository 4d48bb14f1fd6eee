#pragma once

#include "Core/ThreadHandOff.h"

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace vorel {

namespace detail {

// The job as the pool runs it, built whole before it is handed over (a
// runnable made by the pool from a function would be built after our
// announcement, so the sanitizer could not see its hand-off).
template <typename Work>
class PooledWork final : public QRunnable {
public:
    explicit PooledWork(Work work) : m_work(std::move(work)) { setAutoDelete(true); }
    ~PooledWork() override { acceptHandOff(this); }

    void run() override
    {
        acceptHandOff(this);
        m_work();
    }

private:
    Work m_work;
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

} // namespace vorel
