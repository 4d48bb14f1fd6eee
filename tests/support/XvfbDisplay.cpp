/*
 * Starts Xvfb and xev as child processes whose stdout goes to a log in a temporary directory. Each
 * constructor returns only once its program is usable, judged by the X socket or the xev log, and
 * throws HarnessError otherwise. A watcher takes its display's name and size, so the display must
 * be up first and outlive it.
 */
#include "support/XvfbDisplay.h"

#include "support/HarnessError.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <filesystem>
#include <unistd.h>

namespace vorel::test {

namespace {

// Either a lock file or a socket marks the number as taken, even if a dead server left it behind.
bool displayFree(int number)
{
    namespace fs = std::filesystem;
    return !fs::exists("/tmp/.X" + std::to_string(number) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(number));
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height)
    : width_(width), height_(height), directory_(makeTempDir("xvfb")), log_("Xvfb", directory_ + "/xvfb.log")
{
    // Spread concurrent test processes over the range; Xvfb refuses a
    // display another server holds, so try the next one when it exits.
    int number = 200 + int(getpid() % 600);
    // 7 shares no factor with 600, so the 40 attempts try 40 different numbers within 200 to 799;
    // 798, for example, wraps to 200 + 605 % 600 = 205.
    for (int attempt = 0; attempt < 40; ++attempt, number = 200 + (number - 200 + 7) % 600) {
        if (!displayFree(number)) continue;
        ProcessLaunch launch;
        launch.argv = {"Xvfb", ":" + std::to_string(number), "-screen", "0",
            std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp", "-noreset"};
        launch.stdoutPath = log_.path();
        auto process = std::make_unique<ChildProcess>(launch);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // An early exit ends the wait too, so a lost race for the number costs no full timeout;
        // the running() check below then tells it from success.
        const bool up = waitUntil([&] { return std::filesystem::exists(socket) || !process->running(); },
            std::chrono::seconds(15));
        if (up && process->running()) {
            number_ = number;
            process_ = std::move(process);
            return;
        }
    }
    throw HarnessError("Xvfb did not start: " + log_.tail());
}

XvfbDisplay::~XvfbDisplay()
{
    // Stopped first, so that the log printed next includes the server's last output.
    if (process_) process_->stop();
    log_.printIfFailing();
}

XEventWatcher::XEventWatcher(const XvfbDisplay& display)
    : directory_(makeTempDir("xev")), log_("xev", directory_ + "/xev.log")
{
    ProcessLaunch launch;
    launch.argv = {"xev", "-display", display.name(), "-geometry",
        std::to_string(display.width()) + "x" + std::to_string(display.height()) + "+0+0", "-event", "keyboard",
        "-event", "button"};
    launch.stdoutPath = log_.path();
    process_ = std::make_unique<ChildProcess>(launch);
    // The window is mapped once xev reports its first event or its id.
    if (!waitUntil([&] { return log_.text().find("MapNotify") != std::string::npos || saw("Outer window"); },
            std::chrono::seconds(10)))
        throw HarnessError("xev did not map its window: " + log_.tail());
}

XEventWatcher::~XEventWatcher()
{
    if (process_) process_->stop();
    log_.printIfFailing();
}

bool XEventWatcher::saw(const std::string& text) const { return log_.text().find(text) != std::string::npos; }

} // namespace vorel::test
