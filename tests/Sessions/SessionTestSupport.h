#pragma once

#include "Sessions/Clock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vorel {
class TerminalSession;
}

namespace vorel::test {

// A clock moved by hand: jobs run when advance() passes their time, on the
// calling (main) thread, unless their context object is gone.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return now_; }
    void schedule(std::chrono::milliseconds delay, QObject* context, std::function<void()> job) override;
    void advance(std::chrono::milliseconds step);

private:
    struct Job {
        TimePoint due;
        QPointer<QObject> context;
        std::function<void()> job;
    };
    TimePoint now_{};
    std::multimap<TimePoint, Job> jobs_;
};

// Runs the Qt event loop until the condition holds or the time-out passes.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the event loop for a while (to let queued steps and peers act).
void pumpFor(std::chrono::milliseconds duration);

// The terminal's screen and scrollback text of a session.
QString terminalText(const TerminalSession& session);
// Occurrences of a text on the session's terminal.
int occurrences(const TerminalSession& session, const QString& text);

// Writes bytes to a device or file path, whole.
void writeToPath(const std::string& path, const std::string& bytes);

} // namespace vorel::test
