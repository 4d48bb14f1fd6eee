/*
 * Stores an outcome so that it can be kept and passed on, with the error rethrown only where
 * value() is called. The general form is a variant told apart by its index; the void form needs
 * just an exception pointer, where null means success.
 */
#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace vorel::net {

// The outcome of an asynchronous operation: a value, or the error it failed with.
template <class T>
class Result {
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(std::exception_ptr error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const noexcept { return content_.index() == 0; }
    bool isFailure() const noexcept { return content_.index() == 1; }

    // The value; rethrows the error when this is a failure.
    const T& value() const&
    {
        if (isFailure()) std::rethrow_exception(std::get<1>(content_));
        return std::get<0>(content_);
    }
    // Hands out a reference into this object, so the caller must move the value out before the
    // Result is gone.
    T&& value() &&
    {
        if (isFailure()) std::rethrow_exception(std::get<1>(content_));
        return std::get<0>(std::move(content_));
    }
    // The error, or null for a success.
    std::exception_ptr error() const noexcept { return isFailure() ? std::get<1>(content_) : nullptr; }

private:
    // Choosing by index rather than by type keeps success and failure apart even when T is itself
    // std::exception_ptr.
    template <std::size_t I, class V>
    Result(std::in_place_index_t<I> index, V&& v) : content_(index, std::forward<V>(v)) {}

    std::variant<T, std::exception_ptr> content_;
};

template <>
class Result<void> {
public:
    static Result success() { return Result(nullptr); }
    // The error must not be null, because a null pointer would read as success.
    static Result failure(std::exception_ptr error) { return Result(std::move(error)); }

    bool isSuccess() const noexcept { return !error_; }
    bool isFailure() const noexcept { return static_cast<bool>(error_); }
    void value() const
    {
        if (error_) std::rethrow_exception(error_);
    }
    std::exception_ptr error() const noexcept { return error_; }

private:
    explicit Result(std::exception_ptr error) : error_(std::move(error)) {}
    std::exception_ptr error_;
};

} // namespace vorel::net
