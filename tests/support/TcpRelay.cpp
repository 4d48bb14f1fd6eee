/*
 * Runs the relay script as a child process and steers it from outside. The script prints its port
 * on standard output, which goes to a file the constructor polls, while its log goes to a second
 * file. Afterwards control runs through signals, and the log is the only way back: cut() and
 * wasCut() learn from it what happened.
 */
#include "support/TcpRelay.h"

#include "support/HarnessError.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <csignal>

namespace vorel::test {

TcpRelay::TcpRelay(int targetPort, const TcpRelayOptions& options)
    : directory_(makeTempDir("relay"))
    , log_("tcp relay", directory_ + "/relay.log")
{
    const std::string portPath = directory_ + "/port";
    ProcessLaunch launch;
    launch.argv = {"/usr/bin/python3", VOREL_TEST_SUPPORT_DIR "/tcp_relay.py", std::to_string(targetPort)};
    if (options.delayMs > 0) launch.argv.insert(launch.argv.end(), {"--delay-ms", std::to_string(options.delayMs)});
    if (options.bytesPerSecond > 0)
        launch.argv.insert(launch.argv.end(), {"--rate", std::to_string(options.bytesPerSecond)});
    // Unlike the two options above, 0 is passed on here; a negative value means no cut.
    if (options.cutAfterBytes >= 0)
        launch.argv.insert(launch.argv.end(), {"--cut-after", std::to_string(options.cutAfterBytes)});
    launch.environment = {{"PYTHONDONTWRITEBYTECODE", "1"}};
    launch.stdoutPath = portPath;
    launch.stderrPath = log_.path();
    process_ = std::make_unique<ChildProcess>(launch);
    // Waits for the newline, so that a port number written only in part is not read as a shorter
    // one.
    const auto announced = [&] { return readTextFile(portPath).find('\n') != std::string::npos; };
    if (!waitUntil([&] { return announced() || !process_->running(); }) || !announced())
        throw HarnessError("the TCP relay did not start:\n" + log_.tail());
    port_ = std::stoi(readTextFile(portPath));
    if (!listeningOn(process_->pid(), port_))
        throw HarnessError("the TCP relay announced port " + std::to_string(port_) + " but does not listen there");
}

TcpRelay::~TcpRelay()
{
    if (process_) process_->stop();
    log_.printIfFailing();
}

void TcpRelay::cut()
{
    // Measured before the signal goes out; a line logged in between would otherwise be missed and
    // the wait would run to its limit.
    const std::size_t before = log_.text().size();
    ::kill(process_->pid(), SIGUSR1);
    if (!waitUntil([&] { return log_.text().size() > before; }))
        throw HarnessError("the TCP relay did not cut its connections:\n" + log_.tail());
}

// Returns once the signal is sent, without waiting for the relay to act on it.
void TcpRelay::reopen()
{
    ::kill(process_->pid(), SIGUSR2);
}

bool TcpRelay::wasCut() const
{
    // Searches the whole log, so an earlier cut still counts after reopen().
    return log_.text().find("cut") != std::string::npos;
}

} // namespace vorel::test
