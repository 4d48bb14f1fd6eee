#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vorel::test {

// How to start a peer: the program and its arguments, extra environment
// variables (set on top of this process's environment; an empty value is
// still set), and where its standard streams go.
struct ProcessLaunch {
    std::vector<std::string> argv; // argv[0] is looked up on PATH unless it holds a '/'
    std::vector<std::pair<std::string, std::string>> environment;
    std::string workingDirectory; // empty: this process's
    std::string stdinPath = "/dev/null";
    std::string stdoutPath = "/dev/null";
    std::string stderrPath; // empty: the same file as stdout
};

// A peer process in a process group of its own. The destructor stops it and
// every process it started (its group and its descendants, which may have
// made sessions of their own), so nothing is left running when a test ends,
// fails or throws.
class ChildProcess {
public:
    explicit ChildProcess(const ProcessLaunch& launch);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // True while the process has not exited (reaps it once it has).
    bool running();
    // The wait status once the process has exited and been reaped.
    std::optional<int> waitStatus() const { return status_; }
    // Waits up to `timeout` for the process to exit on its own.
    bool waitForExit(std::chrono::milliseconds timeout);

    // SIGTERM to the group and all descendants, SIGKILL to whatever is left
    // after `grace`; returns once the process is reaped and its descendants gone.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    bool stopped_ = false;
};

// Every live process whose parent chain leads to `pid` (read from /proc).
std::vector<pid_t> descendantsOf(pid_t pid);
// False once `pid` has exited (a zombie counts as gone).
bool processAlive(pid_t pid);
// The parent of `pid`; 0 when it is gone.
pid_t parentOf(pid_t pid);
// True while any live process belongs to process group `group`.
bool processGroupAlive(pid_t group);

// The environment of this process with `overrides` applied, as KEY=VALUE strings.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides);

} // namespace vorel::test
