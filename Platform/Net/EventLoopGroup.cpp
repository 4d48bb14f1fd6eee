#include "EventLoopGroup.h"

#include <algorithm>
#include <stdexcept>

namespace vorel::net {

EventLoopGroup::EventLoopGroup(std::size_t loopCount, std::string namePrefix)
{
    if (loopCount == 0) throw std::invalid_argument("an event-loop group needs at least one loop");
    loops_.reserve(loopCount);
    for (std::size_t i = 0; i < loopCount; ++i) loops_.push_back(EventLoop::start(namePrefix + "-" + std::to_string(i)));
}

EventLoopGroup::~EventLoopGroup() { shutdown(); }

std::shared_ptr<EventLoop> EventLoopGroup::next()
{
    return loops_[nextIndex_.fetch_add(1, std::memory_order_relaxed) % loops_.size()];
}

bool EventLoopGroup::ownsCurrentThread() const noexcept
{
    const EventLoop* current = EventLoop::current();
    return current && std::any_of(loops_.begin(), loops_.end(), [&](const auto& loop) { return loop.get() == current; });
}

void EventLoopGroup::shutdown()
{
    // No lock is held while waiting: a task draining on one of the loops may call this too.
    for (auto& loop : loops_) loop->initiateShutdown();
    if (EventLoop::current()) {
        // Waiting here would block a loop (possibly this group's own); the threads end on their own.
        for (auto& loop : loops_) loop->detachThread();
        return;
    }
    for (auto& loop : loops_) loop->awaitTermination();
}

} // namespace vorel::net
