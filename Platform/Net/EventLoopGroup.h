#pragma once

#include "EventLoop.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vorel::net {

// Owns a fixed set of event loops and shuts them down.
//
// The group is never joined from one of its own threads: shutdown() (and the destructor) called on one of
// its loops stops every loop and lets their threads end by themselves instead of waiting for them, so a
// loop releasing the last owner of its own group does not deadlock. From any other thread shutdown() waits
// until every loop thread has ended (except one that a loop of the group detached meanwhile by shutting the
// group down itself).
class EventLoopGroup {
public:
    explicit EventLoopGroup(std::size_t loopCount = 1, std::string namePrefix = "vorel-loop");
    ~EventLoopGroup();
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    // The loops in turn. Any thread.
    std::shared_ptr<EventLoop> next();
    const std::vector<std::shared_ptr<EventLoop>>& loops() const noexcept { return loops_; }
    // True when the calling thread is one of this group's loops.
    bool ownsCurrentThread() const noexcept;

    // Any thread; idempotent. See the class comment for when it waits.
    void shutdown();

private:
    std::vector<std::shared_ptr<EventLoop>> loops_;
    std::atomic<std::size_t> nextIndex_{0};
};

} // namespace vorel::net
