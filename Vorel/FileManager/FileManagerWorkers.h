#pragma once

#include "Net/Result.h"
#include "Core/MainThread.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <type_traits>

namespace vorel {

// Starts blocking work (SFTP requests, disk walks) on a worker of the file
// manager, never on the main thread.
void startFileManagerWork(std::function<void()> work);

// Runs `work` on a worker and hands its outcome to `done` on the main thread,
// unless `context` is gone by then.
template <class R>
void runInBackground(QObject* context, std::function<R()> work, std::function<void(net::Result<R>)> done)
{
    QPointer<QObject> guard(context);
    startFileManagerWork([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto outcome = [&]() -> net::Result<R> {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    return net::Result<R>::success();
                } else {
                    return net::Result<R>::success(work());
                }
            } catch (...) {
                return net::Result<R>::failure(std::current_exception());
            }
        }();
        runOnMainThread([guard, done = std::move(done), outcome = std::move(outcome)]() mutable {
            if (guard) done(std::move(outcome));
        });
    });
}

// The user text of any error the file manager's work can end with.
QString userTextOf(const std::exception_ptr& error);

} // namespace vorel
