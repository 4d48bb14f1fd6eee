/*
 * Keeps one process-wide table from session id to a borrowed view pointer, and gives the session
 * layer a factory that builds a view for each id it is asked for.
 */
#include "Terminal/Views/TerminalViewRegistry.h"

#include "Terminal/Views/SessionTerminalView.h"

#include <QHash>

namespace vorel {

namespace {
QHash<QUuid, TerminalView*>& views()
{
    // Built on first use, so callers need no particular order of static initialisation.
    static QHash<QUuid, TerminalView*> table;
    return table;
}
} // namespace

void TerminalViewRegistry::install()
{
    setSessionTerminalFactory([](const QUuid& sessionId) -> std::unique_ptr<SessionTerminal> {
        return std::make_unique<SessionTerminalView>(sessionId);
    });
}

TerminalView* TerminalViewRegistry::view(const QUuid& sessionId)
{
    return views().value(sessionId, nullptr);
}

void TerminalViewRegistry::add(const QUuid& sessionId, TerminalView* view)
{
    // Inserting under an id already present replaces its pointer.
    views().insert(sessionId, view);
}

void TerminalViewRegistry::remove(const QUuid& sessionId)
{
    views().remove(sessionId);
}

} // namespace vorel
