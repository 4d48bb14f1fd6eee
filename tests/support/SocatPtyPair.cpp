/*
 * Launches socat to join two pseudo-terminals and holds the caller in the constructor until both
 * links exist and socat's log reports that it relays. The paths are fixed before the launch
 * because they are part of its arguments.
 */
#include "support/SocatPtyPair.h"

#include "support/HarnessError.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <filesystem>

namespace vorel::test {

SocatPtyPair::SocatPtyPair()
    : directory_(makeTempDir("socat"))
    , firstPath_(directory_ + "/a")
    , secondPath_(directory_ + "/b")
    , log_("socat", directory_ + "/socat.log")
{
    ProcessLaunch launch;
    launch.argv = {"socat", "-d", "-d", "pty,raw,echo=0,link=" + firstPath_, "pty,raw,echo=0,link=" + secondPath_};
    launch.stdoutPath = log_.path();
    process_ = std::make_unique<ChildProcess>(launch);
    // socat says so once both ends are open and it relays between them.
    const auto ready = [&] {
        return std::filesystem::exists(firstPath_) && std::filesystem::exists(secondPath_)
            && log_.text().find("starting data transfer loop") != std::string::npos;
    };
    // The wait also ends when socat exits, so ready() is asked once more to tell the two apart.
    if (!waitUntil([&] { return ready() || !process_->running(); }) || !ready())
        throw HarnessError("socat did not make the pseudo-terminal pair:\n" + log_.tail());
}

SocatPtyPair::~SocatPtyPair()
{
    stop();
    log_.printIfFailing();
}

void SocatPtyPair::stop()
{
    if (process_) process_->stop();
}

} // namespace vorel::test
