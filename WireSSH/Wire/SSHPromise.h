#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace wiressh {

// Runs a task on the connection's own thread. The pipeline handler passes one
// that posts onto its event loop; tests pass one that runs tasks at once or
// queues them. The protocol machines never block and never own a thread.
using SSHExecutor = std::function<void(std::function<void()>)>;

// An executor that runs each task right away on the calling thread.
inline SSHExecutor inlineExecutor()
{
    return [](std::function<void()> task) { task(); };
}

template <class T>
using SSHValueType = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The outcome of an asynchronous step: a value or the error that ended it.
template <class T>
class SSHResult {
public:
    using Value = SSHValueType<T>;

    static SSHResult success(Value value) { return SSHResult(std::move(value)); }
    static SSHResult failure(std::exception_ptr error) { return SSHResult(std::move(error)); }

    bool hasValue() const noexcept { return std::holds_alternative<Value>(outcome_); }
    const Value& value() const
    {
        if (!hasValue()) std::rethrow_exception(std::get<std::exception_ptr>(outcome_));
        return std::get<Value>(outcome_);
    }
    std::exception_ptr error() const
    {
        return hasValue() ? nullptr : std::get<std::exception_ptr>(outcome_);
    }

private:
    explicit SSHResult(Value value) : outcome_(std::move(value)) {}
    explicit SSHResult(std::exception_ptr error) : outcome_(std::move(error)) {}
    std::variant<Value, std::exception_ptr> outcome_;
};

namespace detail {
template <class T>
struct SSHFutureState {
    std::mutex mutex;
    std::optional<SSHResult<T>> result;
    std::vector<std::function<void(const SSHResult<T>&)>> callbacks;
    SSHExecutor executor;
};
} // namespace detail

template <class T>
class SSHPromise;

// The read side of an asynchronous step. Callbacks always run through the
// executor the promise was made with, whichever thread completed it.
template <class T>
class SSHFuture {
public:
    using Value = SSHValueType<T>;

    static SSHFuture succeeded(SSHExecutor executor, Value value);
    static SSHFuture failed(SSHExecutor executor, std::exception_ptr error);

    void whenComplete(std::function<void(const SSHResult<T>&)> callback) const
    {
        std::unique_lock lock(state_->mutex);
        if (state_->result) {
            auto result = *state_->result;
            lock.unlock();
            state_->executor([callback = std::move(callback), result = std::move(result)] { callback(result); });
            return;
        }
        state_->callbacks.push_back(std::move(callback));
    }

    // A future of f(value); an error, or an exception thrown by f, fails it.
    template <class F>
    auto map(F f) const -> SSHFuture<std::invoke_result_t<F, const Value&>>;

    const SSHExecutor& executor() const { return state_->executor; }

private:
    friend class SSHPromise<T>;
    explicit SSHFuture(std::shared_ptr<detail::SSHFutureState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::SSHFutureState<T>> state_;
};

// The write side: completed exactly once, from any thread; later completions
// are ignored so a late answer can never run a step twice.
template <class T>
class SSHPromise {
public:
    using Value = SSHValueType<T>;

    explicit SSHPromise(SSHExecutor executor) : state_(std::make_shared<detail::SSHFutureState<T>>())
    {
        state_->executor = std::move(executor);
    }

    SSHFuture<T> future() const { return SSHFuture<T>(state_); }

    void succeed(Value value = Value()) const { complete(SSHResult<T>::success(std::move(value))); }
    void fail(std::exception_ptr error) const { complete(SSHResult<T>::failure(std::move(error))); }
    template <class E>
    void fail(E error) const { fail(std::make_exception_ptr(std::move(error))); }

    void complete(SSHResult<T> result) const
    {
        std::vector<std::function<void(const SSHResult<T>&)>> callbacks;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->result) return;
            state_->result = result;
            callbacks.swap(state_->callbacks);
        }
        for (auto& callback : callbacks) {
            state_->executor([callback = std::move(callback), result] { callback(result); });
        }
    }

    bool isCompleted() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->result.has_value();
    }

private:
    std::shared_ptr<detail::SSHFutureState<T>> state_;
};

template <class T>
SSHFuture<T> SSHFuture<T>::succeeded(SSHExecutor executor, Value value)
{
    SSHPromise<T> promise(std::move(executor));
    promise.succeed(std::move(value));
    return promise.future();
}

template <class T>
SSHFuture<T> SSHFuture<T>::failed(SSHExecutor executor, std::exception_ptr error)
{
    SSHPromise<T> promise(std::move(executor));
    promise.fail(std::move(error));
    return promise.future();
}

template <class T>
template <class F>
auto SSHFuture<T>::map(F f) const -> SSHFuture<std::invoke_result_t<F, const Value&>>
{
    using U = std::invoke_result_t<F, const Value&>;
    SSHPromise<U> next(state_->executor);
    whenComplete([next, f = std::move(f)](const SSHResult<T>& result) {
        if (!result.hasValue()) {
            next.fail(result.error());
            return;
        }
        try {
            if constexpr (std::is_void_v<U>) {
                f(result.value());
                next.succeed();
            } else {
                next.succeed(f(result.value()));
            }
        } catch (...) {
            next.fail(std::current_exception());
        }
    });
    return next.future();
}

} // namespace wiressh
