#pragma once

#include "Sessions/SessionTransport.h"
#include "Terminal/LocalProcess.h"

#include <functional>

namespace vorel {

class SessionTerminal;

// The user's login shell on a pseudo-terminal as a session's transport.
// Output that waits in the terminal beyond a high mark stops reading from the
// shell until the terminal has caught up below a lower one, so a program that
// prints without end keeps memory bounded.
class LocalTransport final : public SessionTransport {
public:
    static constexpr qint64 pauseAbove = 1024 * 1024;
    static constexpr qint64 resumeBelow = 256 * 1024;

    // `repliesHeld` tells whether the session holds output for its replies.
    LocalTransport(SessionTerminal& terminal, std::function<bool()> repliesHeld);
    ~LocalTransport() override;

    LocalProcess& process() { return process_; }
    const LocalProcess& process() const { return process_; }

    // Starts the user's login shell ($SHELL, else the password database's,
    // else /bin/sh) in the home folder at the terminal's size; throws
    // LocalProcessError.
    void startLoginShell();

    void write(const QByteArray& bytes) override { process_.write(bytes); }
    qint64 unsentBytes() const override { return process_.unsentBytes(); }
    void holdOutput(bool held) override;
    void resize(int columns, int rows) override { process_.resize(columns, rows); }
    void close() override { process_.terminate(); }

    // Output read from the shell, fed to the terminal.
    void feedTerminal(const QByteArray& bytes);
    // The terminal consumed output: reading may go on.
    void terminalCaughtUp();
    // The terminal is parsing and asks for more: what the shell wrote
    // meanwhile is fed at once, while the terminal is below the high mark.
    void pullOutput();

private:
    SessionTerminal& terminal_;
    std::function<bool()> repliesHeld_;
    LocalProcess process_;
};

} // namespace vorel
