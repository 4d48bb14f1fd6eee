#pragma once

#include "EventLoopError.h"
#include "Result.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// Promise and Future live in one header: each is half of the other.
//
// Rules, for every future in the program:
// - A future belongs to one event loop. Its callbacks always run on that loop, in the order they reached it
//   (one added from another thread hops there first); a callback added on the loop to a completed future
//   runs at once.
// - A promise is completed once. Any later completion is ignored (the first one wins). Completing from another
//   thread hops onto the loop first, so callbacks never run on the completing thread.
// - When every handle of a promise is gone before it was completed, its future fails with
//   EventLoopError::brokenPromise, so nothing waits forever on an abandoned operation.
// - Once its loop has stopped, a future can still be completed and waited for, but its callbacks no longer run.
// - wait() blocks and is for threads that are not event loops (tests, the UI thread); on a loop thread it
//   refuses with std::logic_error instead of deadlocking.

namespace vorel::net {

class EventLoop;
template <class T>
class Future;
template <class T>
class Promise;

namespace detail {

// Implemented in EventLoop.cpp so this header stays free of Asio.
bool isInLoop(const EventLoop& loop) noexcept;
bool isOnAnyLoopThread() noexcept;
// Queues the task on the loop; false when the loop no longer runs tasks.
bool post(EventLoop& loop, std::function<void()> task);
void reportCallbackException(std::exception_ptr error) noexcept;

template <class T, class F>
struct ValueCallResult {
    using type = std::invoke_result_t<F&, const T&>;
};
template <class F>
struct ValueCallResult<void, F> {
    using type = std::invoke_result_t<F&>;
};

template <class T, class F>
decltype(auto) callWithValue(F& f, const Result<T>& result)
{
    if constexpr (std::is_void_v<T>) {
        return f();
    } else {
        return f(result.value());
    }
}

template <class>
struct IsFuture : std::false_type {};
template <class U>
struct IsFuture<Future<U>> : std::true_type {
    using ValueType = U;
};

template <class T>
class FutureState : public std::enable_shared_from_this<FutureState<T>> {
public:
    using Callback = std::function<void(const Result<T>&)>;

    explicit FutureState(std::shared_ptr<EventLoop> loop) : loop_(std::move(loop))
    {
        if (!loop_) throw std::invalid_argument("a future needs an event loop");
    }

    const std::shared_ptr<EventLoop>& loop() const noexcept { return loop_; }

    void complete(Result<T> result)
    {
        requested_.store(true, std::memory_order_release);
        if (isInLoop(*loop_)) {
            completeOnLoop(std::move(result));
            return;
        }
        auto held = std::make_shared<Result<T>>(std::move(result));
        if (!post(*loop_, [self = this->shared_from_this(), held] { self->completeOnLoop(std::move(*held)); }))
            storeWithoutCallbacks(std::move(*held));
    }

    bool completionRequested() const noexcept { return requested_.load(std::memory_order_acquire); }

    void addCallback(Callback callback)
    {
        if (isInLoop(*loop_)) {
            addCallbackOnLoop(std::move(callback));
            return;
        }
        // A stopped loop runs no callbacks; the callback is dropped with the task.
        post(*loop_, [self = this->shared_from_this(), callback = std::move(callback)]() mutable {
            self->addCallbackOnLoop(std::move(callback));
        });
    }

    std::optional<Result<T>> peek() const
    {
        std::lock_guard lock(mutex_);
        return result_;
    }

    bool isCompleted() const
    {
        std::lock_guard lock(mutex_);
        return result_.has_value();
    }

    // Blocks until completed or until `deadline`; nothing when the deadline passed first.
    std::optional<Result<T>> waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        if (isOnAnyLoopThread())
            throw std::logic_error("Future::wait on an event-loop thread would block the loop");
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return result_.has_value(); };
        if (deadline) {
            if (!condition_.wait_until(lock, *deadline, ready)) return std::nullopt;
        } else {
            condition_.wait(lock, ready);
        }
        return result_;
    }

private:
    void completeOnLoop(Result<T> result)
    {
        std::vector<Callback> callbacks;
        {
            std::lock_guard lock(mutex_);
            if (result_) return; // completed before: the first completion wins
            result_.emplace(std::move(result));
            callbacks.swap(callbacks_);
        }
        condition_.notify_all();
        // result_ never changes once set, so it can be read without the lock.
        for (auto& callback : callbacks) invoke(callback, *result_);
    }

    void storeWithoutCallbacks(Result<T> result)
    {
        std::vector<Callback> dropped;
        {
            std::lock_guard lock(mutex_);
            if (!result_) result_.emplace(std::move(result));
            dropped.swap(callbacks_);
        }
        condition_.notify_all();
    }

    void addCallbackOnLoop(Callback callback)
    {
        {
            std::lock_guard lock(mutex_);
            if (!result_) {
                callbacks_.push_back(std::move(callback));
                return;
            }
        }
        invoke(callback, *result_);
    }

    static void invoke(Callback& callback, const Result<T>& result) noexcept
    {
        try {
            callback(result);
        } catch (...) {
            reportCallbackException(std::current_exception());
        }
    }

    std::shared_ptr<EventLoop> loop_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::optional<Result<T>> result_;
    std::vector<Callback> callbacks_;
    std::atomic<bool> requested_{false};
};

// Shared by every copy of one promise; fails the future when the last copy goes.
template <class T>
struct PromiseCore {
    explicit PromiseCore(std::shared_ptr<FutureState<T>> s) : state(std::move(s)) {}
    PromiseCore(const PromiseCore&) = delete;
    PromiseCore& operator=(const PromiseCore&) = delete;
    ~PromiseCore()
    {
        if (!state->completionRequested())
            state->complete(Result<T>::failure(std::make_exception_ptr(EventLoopError(EventLoopError::Kind::brokenPromise))));
    }
    std::shared_ptr<FutureState<T>> state;
};

} // namespace detail

template <class T>
class Future {
public:
    using ValueType = T;

    const std::shared_ptr<EventLoop>& eventLoop() const noexcept { return state_->loop(); }
    bool isCompleted() const { return state_->isCompleted(); }
    // The result when completed (as seen from the calling thread), else nothing.
    std::optional<Result<T>> result() const { return state_->peek(); }

    void whenComplete(std::function<void(const Result<T>&)> callback) const { state_->addCallback(std::move(callback)); }

    // `callback` takes the value (nothing for Future<void>).
    template <class F>
    void whenSuccess(F callback) const
    {
        state_->addCallback([callback = std::move(callback)](const Result<T>& result) mutable {
            if (result.isSuccess()) detail::callWithValue<T>(callback, result);
        });
    }

    template <class F>
        requires std::invocable<F&, std::exception_ptr>
    void whenFailure(F callback) const
    {
        state_->addCallback([callback = std::move(callback)](const Result<T>& result) mutable {
            if (result.isFailure()) callback(result.error());
        });
    }

    // A future of `f(value)` on the same loop; a failure, or an exception thrown by `f`, fails it.
    template <class F>
    auto map(F f) const -> Future<typename detail::ValueCallResult<T, F>::type>;

    // Like map, where `f` returns a future whose outcome becomes the result (hopping back to this loop).
    template <class F>
    auto flatMap(F f) const -> Future<typename detail::IsFuture<typename detail::ValueCallResult<T, F>::type>::ValueType>;

    // The same outcome, observed on another loop.
    Future<T> hop(std::shared_ptr<EventLoop> target) const;

    // Completes `promise` with this future's outcome.
    void cascade(Promise<T> promise) const;

    // Blocks a thread that is not an event loop until the future completes.
    Result<T> waitResult() const { return *state_->waitUntil(std::nullopt); }
    T wait() const
    {
        if constexpr (std::is_void_v<T>) {
            waitResult().value();
        } else {
            return std::move(waitResult()).value();
        }
    }
    // Nothing when the future did not complete in time.
    template <class Rep, class Period>
    std::optional<Result<T>> waitFor(std::chrono::duration<Rep, Period> timeout) const
    {
        return state_->waitUntil(std::chrono::steady_clock::now() + timeout);
    }

private:
    friend class Promise<T>;
    explicit Future(std::shared_ptr<detail::FutureState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::FutureState<T>> state_;
};

template <class T>
class Promise {
public:
    explicit Promise(std::shared_ptr<EventLoop> loop)
        : core_(std::make_shared<detail::PromiseCore<T>>(std::make_shared<detail::FutureState<T>>(std::move(loop))))
    {
    }

    Future<T> future() const { return Future<T>(core_->state); }
    const std::shared_ptr<EventLoop>& eventLoop() const noexcept { return core_->state->loop(); }

    // A promise is a handle: copies complete the same future, so completing is const.
    void succeed() const
        requires std::is_void_v<T>
    {
        complete(Result<T>::success());
    }
    template <class V>
        requires(!std::is_void_v<T> && std::convertible_to<V &&, T>)
    void succeed(V&& value) const
    {
        complete(Result<T>::success(T(std::forward<V>(value))));
    }
    void fail(std::exception_ptr error) const { complete(Result<T>::failure(std::move(error))); }
    template <class E>
        requires std::derived_from<std::decay_t<E>, std::exception>
    void fail(E&& error) const
    {
        fail(std::make_exception_ptr(std::forward<E>(error)));
    }
    void complete(Result<T> result) const { core_->state->complete(std::move(result)); }
    // Completes this promise with the outcome of `future` once it has one.
    void completeWith(const Future<T>& future) const { future.cascade(*this); }

private:
    std::shared_ptr<detail::PromiseCore<T>> core_;
};

template <class T>
template <class F>
auto Future<T>::map(F f) const -> Future<typename detail::ValueCallResult<T, F>::type>
{
    using U = typename detail::ValueCallResult<T, F>::type;
    Promise<U> promise(eventLoop());
    state_->addCallback([promise, f = std::move(f)](const Result<T>& result) mutable {
        if (result.isFailure()) {
            promise.fail(result.error());
            return;
        }
        try {
            if constexpr (std::is_void_v<U>) {
                detail::callWithValue<T>(f, result);
                promise.succeed();
            } else {
                promise.complete(Result<U>::success(detail::callWithValue<T>(f, result)));
            }
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    return promise.future();
}

template <class T>
template <class F>
auto Future<T>::flatMap(F f) const
    -> Future<typename detail::IsFuture<typename detail::ValueCallResult<T, F>::type>::ValueType>
{
    using U = typename detail::IsFuture<typename detail::ValueCallResult<T, F>::type>::ValueType;
    Promise<U> promise(eventLoop());
    state_->addCallback([promise, f = std::move(f)](const Result<T>& result) mutable {
        if (result.isFailure()) {
            promise.fail(result.error());
            return;
        }
        try {
            detail::callWithValue<T>(f, result).cascade(promise);
        } catch (...) {
            promise.fail(std::current_exception());
        }
    });
    return promise.future();
}

template <class T>
Future<T> Future<T>::hop(std::shared_ptr<EventLoop> target) const
{
    if (target == eventLoop()) return *this;
    Promise<T> promise(std::move(target));
    cascade(promise);
    return promise.future();
}

template <class T>
void Future<T>::cascade(Promise<T> promise) const
{
    state_->addCallback([promise = std::move(promise)](const Result<T>& result) { promise.complete(result); });
}

} // namespace vorel::net
