#include "Sessions/SessionTerminal.h"

#include <stdexcept>

namespace vorel {

namespace {
SessionTerminalFactory& factorySlot()
{
    static SessionTerminalFactory factory;
    return factory;
}
} // namespace

void setSessionTerminalFactory(SessionTerminalFactory factory)
{
    factorySlot() = std::move(factory);
}

std::unique_ptr<SessionTerminal> makeSessionTerminal(const QUuid& sessionId)
{
    // A session always has a terminal: without the view layer there is none to make.
    if (!factorySlot()) throw std::logic_error("no terminal view factory installed");
    return factorySlot()(sessionId);
}

} // namespace vorel
