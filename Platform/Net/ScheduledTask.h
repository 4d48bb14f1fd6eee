#pragma once

#include <memory>

namespace vorel::net {

namespace detail {
class ScheduledTaskState;
}

// Handle of a task scheduled on an event loop. Cancelling is safe from any thread, any number of times, and
// after the task ran; a cancelled task does not run again (a run already in progress finishes). Dropping the
// handle does not cancel the task.
class ScheduledTask {
public:
    ScheduledTask() = default; // refers to no task; cancel() does nothing
    explicit ScheduledTask(std::shared_ptr<detail::ScheduledTaskState> state) : state_(std::move(state)) {}

    void cancel() const;
    bool isCancelled() const noexcept;

private:
    std::shared_ptr<detail::ScheduledTaskState> state_;
};

} // namespace vorel::net
