#pragma once

#include "Future.h"
#include "ScheduledTask.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace asio {
class io_context;
}

namespace vorel::net {

class Channel;

// One Asio io_context served by one thread of its own.
//
// Everything of a channel runs on its loop; other threads reach it through execute() and promises. Loops are
// made and shut down by an EventLoopGroup. Once shut down a loop accepts no new task (execute() answers false
// and drops it); tasks queued before the shutdown still run.
class EventLoop : public std::enable_shared_from_this<EventLoop> {
public:
    // Starts a loop and its thread. Prefer EventLoopGroup, which also shuts it down.
    static std::shared_ptr<EventLoop> start(std::string name);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `task` on the loop later (never inline), in the order given. Any thread. False (and the task is
    // dropped) when the loop no longer takes tasks. Tasks are std::function, so their captures must be copyable.
    bool execute(std::function<void()> task);
    // True on this loop's own thread.
    bool inEventLoop() const noexcept;
    // The loop whose thread calls this, or null.
    static EventLoop* current() noexcept;

    ScheduledTask scheduleTask(std::chrono::nanoseconds delay, std::function<void()> task);
    // Runs `task` after `initialDelay`, then again `delay` after each run ends, until cancelled.
    ScheduledTask scheduleRepeatedTask(std::chrono::nanoseconds initialDelay, std::chrono::nanoseconds delay,
                                       std::function<void()> task);

    // Runs `f` on the loop; its value (or exception) completes the returned future.
    template <class F>
    auto submit(F f) -> Future<std::invoke_result_t<F&>>;

    template <class T>
    Promise<T> makePromise()
    {
        return Promise<T>(shared_from_this());
    }
    Future<void> makeSucceededFuture()
    {
        auto promise = makePromise<void>();
        promise.succeed();
        return promise.future();
    }
    template <class T>
    Future<std::decay_t<T>> makeSucceededFuture(T&& value)
    {
        auto promise = makePromise<std::decay_t<T>>();
        promise.succeed(std::forward<T>(value));
        return promise.future();
    }
    template <class T>
    Future<T> makeCompletedFuture(Result<T> result)
    {
        auto promise = makePromise<T>();
        promise.complete(std::move(result));
        return promise.future();
    }
    template <class T = void>
    Future<T> makeFailedFuture(std::exception_ptr error)
    {
        auto promise = makePromise<T>();
        promise.fail(std::move(error));
        return promise.future();
    }
    template <class T = void, class E>
        requires std::derived_from<std::decay_t<E>, std::exception>
    Future<T> makeFailedFuture(E&& error)
    {
        return makeFailedFuture<T>(std::make_exception_ptr(std::forward<E>(error)));
    }

    // Open channels register here while open, so a channel nobody else holds can still finish its work.
    // When the loop shuts down, every channel still registered is closed on it (its handlers see inactive
    // and handlerRemoved) after the tasks queued before the shutdown. Loop only.
    void registerChannel(std::shared_ptr<Channel> channel);
    void deregisterChannel(const Channel& channel);

    asio::io_context& ioContext() noexcept;
    const std::string& name() const noexcept { return name_; }
    bool isShuttingDown() const noexcept { return !accepting_.load(std::memory_order_acquire); }

    // Stops taking tasks and lets the queued ones run, then stops the loop. Returns at once; any thread.
    void initiateShutdown();
    // Waits for the loop's thread to end. Refuses (std::logic_error) on any loop thread.
    void awaitTermination();
    // Lets the thread end by itself, for when nobody may wait for it (a loop thread shutting its own group).
    void detachThread();

private:
    struct Passkey {};

public:
    EventLoop(Passkey, std::string name);

private:
    void run();
    void closeRegisteredChannels();

    struct Context;
    std::string name_;
    std::unique_ptr<Context> context_;
    std::atomic<bool> accepting_{true};
    std::atomic<std::thread::id> threadId_{};
    std::mutex threadMutex_;
    std::thread thread_;
};

template <class F>
auto EventLoop::submit(F f) -> Future<std::invoke_result_t<F&>>
{
    using U = std::invoke_result_t<F&>;
    auto promise = makePromise<U>();
    const bool accepted = execute([promise, f = std::move(f)]() mutable {
        try {
            if constexpr (std::is_void_v<U>) {
                f();
                promise.succeed();
            } else {
                promise.complete(Result<U>::success(f()));
            }
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    if (!accepted) promise.fail(EventLoopError(EventLoopError::Kind::shutdown));
    return promise.future();
}

} // namespace vorel::net
