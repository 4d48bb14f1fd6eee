#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace vorel {

// Where a server's connection threads wait for the main thread: one lock and
// one condition for all of them, so stopping the server wakes every wait at
// once. A wait ends when its condition holds, the deadline passes, or the
// server stops; the condition is always checked under the lock.
class BridgeWaits {
public:
    using Clock = std::chrono::steady_clock;

    std::mutex& mutex() { return m_mutex; }
    // Wakes every waiter to check its condition again; call after changing
    // what a condition reads (the lock need not be held).
    void notify() { m_changed.notify_all(); }

    // Waits (lock held by the caller) until done() holds, the deadline passes
    // or the server stops. True when done() holds.
    bool wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
              std::optional<Clock::time_point> deadline = std::nullopt)
    {
        const auto finished = [&] { return done() || m_stopping; };
        if (deadline) m_changed.wait_until(lock, *deadline, finished);
        else m_changed.wait(lock, finished);
        return done();
    }

    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
    }
    // Lock held by the caller.
    bool stopping() const { return m_stopping; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
};

} // namespace vorel
