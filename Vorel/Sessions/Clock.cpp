/*
 * Implements the clock interface with the steady clock and Qt's single-shot timers, as one shared
 * instance.
 */
#include "Sessions/Clock.h"

#include <QTimer>

namespace vorel {

namespace {
class SystemClock final : public Clock {
public:
    // Steady time never runs backwards when the wall clock is changed.
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> job) override
    {
        QTimer::singleShot(delay, context, std::move(job));
    }
};
} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace vorel
