#include "EventLoop.h"

#include "Channel.h"
#include "ScheduledTaskState.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <cstdio>
#include <unordered_map>
#include <vector>
#include <pthread.h>

namespace vorel::net {

namespace {
thread_local EventLoop* currentLoop = nullptr;

// Exposes io_context's shutdown, which destroys the handlers still queued. The loop thread calls it after
// the loop stopped, so whatever those handlers own (promises, sockets) is released on the loop's own thread.
class LoopContext : public asio::io_context {
public:
    using asio::io_context::shutdown;
};
} // namespace

struct EventLoop::Context {
    LoopContext io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    std::mutex postMutex;
    std::unordered_map<const Channel*, std::shared_ptr<Channel>> channels;
};

namespace detail {
bool isInLoop(const EventLoop& loop) noexcept { return loop.inEventLoop(); }
bool isOnAnyLoopThread() noexcept { return currentLoop != nullptr; }
bool post(EventLoop& loop, std::function<void()> task) { return loop.execute(std::move(task)); }
void reportCallbackException(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Net] A callback on an event loop threw: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[Net] A callback on an event loop threw a non-standard exception\n");
    }
}
} // namespace detail

EventLoop::EventLoop(Passkey, std::string name) : name_(std::move(name)), context_(std::make_unique<Context>()) {}

std::shared_ptr<EventLoop> EventLoop::start(std::string name)
{
    auto loop = std::make_shared<EventLoop>(Passkey{}, std::move(name));
    std::lock_guard lock(loop->threadMutex_);
    // The thread keeps its loop alive until it ends, so the io_context never dies under a running handler.
    loop->thread_ = std::thread([self = loop] { self->run(); });
    return loop;
}

EventLoop::~EventLoop()
{
    // Only reached once the thread has let go of the loop, so joining is quick; on the thread itself it detaches.
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

void EventLoop::run()
{
    currentLoop = this;
    threadId_.store(std::this_thread::get_id());
    {
        std::string threadName = name_.substr(0, 15);
        pthread_setname_np(pthread_self(), threadName.c_str());
    }
    for (;;) {
        try {
            context_->io.run();
            break;
        } catch (...) {
            // A task that throws must not take the loop and every channel on it down.
            detail::reportCallbackException(std::current_exception());
        }
    }
    currentLoop = nullptr;
    // What is still registered dies here, on this thread, before the queued handlers that may refer to it.
    auto channels = std::move(context_->channels);
    channels.clear();
    context_->io.shutdown();
}

bool EventLoop::execute(std::function<void()> task)
{
    std::lock_guard lock(context_->postMutex);
    if (!accepting_.load(std::memory_order_relaxed)) return false;
    asio::post(context_->io, std::move(task));
    return true;
}

bool EventLoop::inEventLoop() const noexcept { return currentLoop == this; }

EventLoop* EventLoop::current() noexcept { return currentLoop; }

void EventLoop::registerChannel(std::shared_ptr<Channel> channel)
{
    const Channel* key = channel.get();
    context_->channels[key] = std::move(channel);
}

void EventLoop::deregisterChannel(const Channel& channel) { context_->channels.erase(&channel); }

void EventLoop::closeRegisteredChannels()
{
    // Closing deregisters, so walk a copy.
    std::vector<std::shared_ptr<Channel>> open;
    for (const auto& [key, channel] : context_->channels) open.push_back(channel);
    for (const auto& channel : open) channel->close(CloseMode::all, std::nullopt);
}

asio::io_context& EventLoop::ioContext() noexcept { return context_->io; }

ScheduledTask EventLoop::scheduleTask(std::chrono::nanoseconds delay, std::function<void()> task)
{
    auto state = std::make_shared<detail::ScheduledTaskState>(weak_from_this(), context_->io, std::move(task), std::nullopt);
    state->start(delay);
    return ScheduledTask(state);
}

ScheduledTask EventLoop::scheduleRepeatedTask(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds delay,
                                              std::function<void()> task)
{
    auto state = std::make_shared<detail::ScheduledTaskState>(weak_from_this(), context_->io, std::move(task), delay);
    state->start(initialDelay);
    return ScheduledTask(state);
}

void EventLoop::initiateShutdown()
{
    std::lock_guard lock(context_->postMutex);
    if (!accepting_.exchange(false)) return;
    // Queued behind every accepted task, so those still run.
    asio::post(context_->io, [this] {
        closeRegisteredChannels();
        context_->work.reset();
        context_->io.stop();
    });
}

void EventLoop::awaitTermination()
{
    if (currentLoop) throw std::logic_error("an event loop thread must not wait for a loop to end");
    // Joined outside the lock, so the loop's own thread can still detach (finding nothing to detach).
    std::thread thread;
    {
        std::lock_guard lock(threadMutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

void EventLoop::detachThread()
{
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable()) thread_.detach();
}

} // namespace vorel::net
