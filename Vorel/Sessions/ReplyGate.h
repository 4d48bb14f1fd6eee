#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace vorel {

// Keeps what a session's terminal sends back to the host bounded when the
// host does not read: a program can ask for replies (cursor position, device
// attributes) far faster than a stalled peer takes them. Once the input
// waiting unsent passes holdAbove, the session stops taking output, and with
// it the requests that make replies, until the transport has sent all but
// resumeBelow. One slice of processed output makes at most about two and a
// half times its size in replies, so the waiting bytes stay under 64 KiB.
class ReplyGate : public QObject {
public:
    static constexpr qint64 holdAbove = 16 * 1024;
    static constexpr qint64 resumeBelow = 4 * 1024;

    // `unsent` reads the transport's waiting bytes; `setHeld` stops or
    // resumes taking output.
    ReplyGate(std::function<qint64()> unsent, std::function<void(bool held)> setHeld);

    // After each send: holds when too much waits.
    void check();
    bool held() const { return held_; }

private:
    void poll();

    std::function<qint64()> unsent_;
    std::function<void(bool)> setHeld_;
    QTimer poll_;
    bool held_ = false;
};

} // namespace vorel
