#pragma once

#include <QByteArray>

namespace vorel {

// The connection under a text session (an SSH shell, a local shell, a serial
// line): where the session's input goes and what says how much of it waits.
// The session decides what input is tracked, recorded or copied to other
// sessions; a transport only carries bytes.
class SessionTransport {
public:
    virtual ~SessionTransport() = default;

    virtual void write(const QByteArray& bytes) = 0;
    // Input handed over but not sent yet.
    virtual qint64 unsentBytes() const = 0;
    // Stops (and resumes) taking output while the terminal's replies wait;
    // what was read already stays in the terminal.
    virtual void holdOutput(bool held) = 0;
    // The terminal's new size in cells.
    virtual void resize(int columns, int rows) = 0;
    virtual void close() = 0;
};

} // namespace vorel
