/*
 * Starts a server on a port picked beforehand and retries with another port, up to eight attempts
 * in all, when the output of the failed attempt shows that the port was taken.
 */
#include "support/ListeningPeer.h"

#include "support/HarnessError.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"

namespace vorel::test {

ListeningPeer startListeningPeer(const PeerLog& log, const std::function<ProcessLaunch(int port)>& launchFor)
{
    constexpr int attempts = 8;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const int port = freeLoopbackPort();
        // Marks where this attempt's output begins, so an "in use" message from an earlier attempt
        // is not mistaken for this one's.
        const std::size_t logged = log.text().size();
        auto process = std::make_unique<ChildProcess>(launchFor(port));
        // An early exit ends the wait too, so running() is asked again afterwards.
        const bool listening = waitUntil([&] { return listeningOn(process->pid(), port) || !process->running(); })
            && process->running();
        if (listening) return {std::move(process), port};
        const bool exited = !process->running();
        process.reset();
        const std::string said = log.text().substr(logged);
        const bool portTaken = said.find("in use") != std::string::npos || said.find("EADDRINUSE") != std::string::npos;
        if (!exited || !portTaken || attempt == attempts)
            throw HarnessError(log.name() + (exited ? " exited" : " did not listen") + " on port "
                + std::to_string(port) + ":\n" + said);
    }
    throw HarnessError(log.name() + " did not start");
}

} // namespace vorel::test
