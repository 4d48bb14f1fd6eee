/*
 * Declares the state that a ScheduledTask handle shares with its pending timer wait. It must be
 * owned by a shared_ptr, since start() and arm() call shared_from_this().
 */
#pragma once

#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorel::net {
class EventLoop;
}

namespace vorel::net::detail {

// The timer behind a ScheduledTask. Touched only on its loop, except for the cancelled flag.
class ScheduledTaskState : public std::enable_shared_from_this<ScheduledTaskState> {
public:
    ScheduledTaskState(std::weak_ptr<EventLoop> loop, asio::io_context& io, std::function<void()> task,
                       std::optional<std::chrono::nanoseconds> repeatDelay);

    void start(std::chrono::nanoseconds delay);
    void cancel();
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

private:
    void arm(std::chrono::nanoseconds delay);
    void fired(const std::error_code& error);

    // Weak, so a scheduled task does not keep its loop alive.
    std::weak_ptr<EventLoop> loop_;
    asio::steady_timer timer_;
    // Emptied once no further run will come, which frees its captures even while a handle remains.
    std::function<void()> task_;
    std::optional<std::chrono::nanoseconds> repeatDelay_;
    std::atomic<bool> cancelled_{false};
};

} // namespace vorel::net::detail
