/*
 * Runs a function on an event loop after a delay, once or repeatedly. start() gets onto the loop
 * and calls arm(), the timer's end calls fired(), and fired() arms again if there is a repeat
 * delay. The pending wait holds a shared pointer to the state, so the task lives on without a
 * handle.
 */
#include "ScheduledTask.h"

#include "EventLoop.h"
#include "ScheduledTaskState.h"

namespace vorel::net {

void ScheduledTask::cancel() const
{
    if (state_) state_->cancel();
}

bool ScheduledTask::isCancelled() const noexcept { return state_ && state_->isCancelled(); }

namespace detail {

ScheduledTaskState::ScheduledTaskState(std::weak_ptr<EventLoop> loop, asio::io_context& io, std::function<void()> task,
                                       std::optional<std::chrono::nanoseconds> repeatDelay)
    : loop_(std::move(loop)), timer_(io), task_(std::move(task)), repeatDelay_(repeatDelay)
{
}

void ScheduledTaskState::start(std::chrono::nanoseconds delay)
{
    auto loop = loop_.lock();
    if (!loop) return;
    if (loop->inEventLoop())
        arm(delay);
    else
        loop->execute([self = shared_from_this(), delay] { self->arm(delay); });
}

void ScheduledTaskState::arm(std::chrono::nanoseconds delay)
{
    // A cancel() that came before this step found no wait to stop, so the flag has to be tested
    // here.
    if (isCancelled()) {
        task_ = nullptr;
        return;
    }
    timer_.expires_after(delay);
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) { self->fired(error); });
}

void ScheduledTaskState::fired(const std::error_code& error)
{
    // A wait that expired just before the cancel arrives without an error; only the flag stops it.
    if (error || isCancelled()) {
        task_ = nullptr; // let go of what the task holds
        return;
    }
    try {
        task_();
    } catch (...) {
        reportCallbackException(std::current_exception());
    }
    // The delay counts from the end of the run: a 30 ms task repeated after 100 ms starts about
    // every 130 ms.
    if (repeatDelay_ && !isCancelled())
        arm(*repeatDelay_);
    else
        task_ = nullptr;
}

void ScheduledTaskState::cancel()
{
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    auto loop = loop_.lock();
    if (!loop) return;
    if (loop->inEventLoop())
        timer_.cancel();
    else
        loop->execute([self = shared_from_this()] { self->timer_.cancel(); });
}

} // namespace detail
} // namespace vorel::net
