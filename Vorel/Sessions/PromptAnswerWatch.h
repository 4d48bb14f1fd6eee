#pragma once

#include "Sessions/Clock.h"

#include <QString>

#include <optional>

namespace vorel {

// Watches a shell's output for a password prompt for a while after a
// command that may ask for one (the connection's pre-command), so the saved
// answer is typed once, and only within that window.
class PromptAnswerWatch {
public:
    explicit PromptAnswerWatch(Clock& clock) : clock_(clock) {}

    // Whether output ends in something that asks for a password: its last
    // line names a password and ends with a colon.
    static bool looksLikePasswordPrompt(const QString& text);

    // Starts watching for the next 15 seconds.
    void arm();
    // Watching (until the window has passed and the next output shows it).
    bool armed() const { return deadline_.has_value(); }
    // Feeds output; true once, when a prompt shows while armed.
    bool promptSeen(const QString& text);

private:
    Clock& clock_;
    std::optional<Clock::TimePoint> deadline_;
    QString tail_;
};

} // namespace vorel
