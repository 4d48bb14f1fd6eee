#pragma once

#include <QUuid>

namespace vorel {

class TerminalView;

// The terminal views of the open sessions, keyed by session id. Each
// session's view lives exactly as long as the session; the session area, the
// grid and a detached window borrow it from here and never delete it.
// Main thread only.
class TerminalViewRegistry {
public:
    // Makes the view layer the maker of every new session's terminal.
    static void install();
    // The session's view; null when there is no such session.
    static TerminalView* view(const QUuid& sessionId);

private:
    friend class SessionTerminalView;
    static void add(const QUuid& sessionId, TerminalView* view);
    static void remove(const QUuid& sessionId);
};

} // namespace vorel
