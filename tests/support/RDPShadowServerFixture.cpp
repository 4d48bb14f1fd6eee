/*
 * Runs the shadow server against a private display and home folder, and can take it down and bring
 * it back. The constructor needs the display first, as its name goes into the server's
 * environment, and keeps the port the server came up on. kill() and start() then replace only the
 * process: display, home and port stay, so a client can reconnect to the same address.
 */
#include "support/RDPShadowServerFixture.h"

#include "support/HarnessError.h"
#include "support/ListeningPeer.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <csignal>
#include <filesystem>

namespace vorel::test {

RDPShadowServerFixture::RDPShadowServerFixture(int width, int height)
    : directory_(makeTempDir("rdpshadow"))
    , home_(directory_ + "/home")
    , log_("freerdp-shadow-cli", directory_ + "/shadow.log")
    , display_(std::make_unique<XvfbDisplay>(width, height))
{
    std::filesystem::create_directories(home_);
    ListeningPeer peer = startListeningPeer(log_, [&](int port) {
        ProcessLaunch launch;
        launch.argv = {"freerdp-shadow-cli", "/port:" + std::to_string(port), "/bind-address:127.0.0.1", "-auth"};
        launch.environment = {{"HOME", home_}, {"DISPLAY", display_->name()}, {"XDG_CONFIG_HOME", home_ + "/.config"}};
        launch.stdoutPath = log_.path();
        return launch;
    });
    process_ = std::move(peer.process);
    port_ = peer.port;
}

RDPShadowServerFixture::~RDPShadowServerFixture()
{
    // The server is stopped while its display still exists, and before the log is printed, so its
    // last words are included.
    if (process_) process_->stop();
    log_.printIfFailing();
}

void RDPShadowServerFixture::kill()
{
    if (!process_) return;
    ::kill(-process_->pid(), SIGKILL);
    // Dropping the process makes pid() return -1 and lets start() and the destructor skip their
    // own stop().
    process_->stop(std::chrono::milliseconds(0));
    process_.reset();
}

void RDPShadowServerFixture::start(bool newCertificate)
{
    // A server still running would hold the port that the new one has to bind.
    if (process_) process_->stop();
    if (newCertificate) {
        // The server keeps its key and certificate under its configuration folder.
        std::error_code ignored;
        std::filesystem::remove_all(home_ + "/.config", ignored);
    }
    ProcessLaunch launch;
    launch.argv = {"freerdp-shadow-cli", "/port:" + std::to_string(port_), "/bind-address:127.0.0.1", "-auth"};
    launch.environment = {{"HOME", home_}, {"DISPLAY", display_->name()}, {"XDG_CONFIG_HOME", home_ + "/.config"}};
    launch.stdoutPath = log_.path();
    process_ = std::make_unique<ChildProcess>(launch);
    // The wait also ends when the server exits, so a failed start is reported without waiting out
    // the 20 seconds; the second running() check tells the two outcomes apart.
    if (!waitUntil([&] { return listeningOn(process_->pid(), port_) || !process_->running(); }, std::chrono::seconds(20)) ||
        !process_->running())
        throw HarnessError("freerdp-shadow-cli did not come back: " + log_.tail());
}

} // namespace vorel::test
