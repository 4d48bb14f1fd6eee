#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

namespace vorel {

// Time as the sessions and the central state see it: the current moment and
// one-shot jobs on the main thread. The application uses the system clock;
// tests drive one by hand so time windows can be checked without waiting.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Runs the job on the main thread after the delay, unless the context
    // object is gone by then.
    virtual void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> job) = 0;

    static Clock& system();
};

} // namespace vorel
