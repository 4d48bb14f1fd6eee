/*
 * Starts peer programs with posix_spawnp and tears down everything they started, reading /proc to
 * find processes that have left the child's group. The constructor prepares streams, signals and
 * environment and stores the pid. running() is the polling step that reaps the child and keeps its
 * wait status, and waitForExit() and stop() are built on it. stop() lists descendants before its
 * first signal, because a process whose parent dies is given a new parent and can no longer be
 * traced back to the child. Nothing here locks, so one object belongs to one thread at a time.
 */
#include "support/ChildProcess.h"

#include "support/HarnessError.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vorel::test {

namespace {

using Clock = std::chrono::steady_clock;

struct ProcessStat {
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    // Z is a zombie that has exited but is not reaped yet, and X is dead. Either can still have a
    // stat entry, so finding the entry does not prove that the process runs.
    bool live() const { return state != 'Z' && state != 'X'; }
};

// State, parent and process group of a process, from /proc/PID/stat.
bool readStat(pid_t pid, ProcessStat& stat)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A process can exit between being listed and being read; the read then fails and callers
    // treat it as gone.
    if (!std::getline(in, line)) return false;
    // The command name is in parentheses and may hold spaces or ')'.
    const auto close = line.rfind(')');
    // Searching from the right finds the true end of the name: in "12 (a) b) S 1 12" it is the
    // bracket before S. At least four characters must follow it.
    if (close == std::string::npos || close + 4 >= line.size()) return false;
    char state = 0;
    long parent = 0;
    long group = 0;
    // The leading blank in the format skips the space, so %c gets the state letter: " S 1 12"
    // gives S, 1 and 12.
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &parent, &group) != 3) return false;
    stat = {state, static_cast<pid_t>(parent), static_cast<pid_t>(group)};
    return true;
}

std::vector<pid_t> allPids()
{
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (!dir) return pids;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Only names made wholly of digits pass: for "self" the parse stops at the first letter.
        if (end && *end == '\0' && value > 0) pids.push_back(static_cast<pid_t>(value));
    }
    ::closedir(dir);
    return pids;
}

// Ties the two spawn objects to a scope, so they are destroyed also when the constructor of
// ChildProcess throws.
class SpawnSetup {
public:
    SpawnSetup()
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    // One value per name, so an override replaces the inherited value instead of adding a second
    // entry. The result comes out sorted by name.
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        // Splits at the first '=', so "A=b=c" gives A and "b=c". Entries without '=' are dropped.
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [key, value] : overrides) values[key] = value;
    std::vector<std::string> result;
    result.reserve(values.size());
    for (const auto& [key, value] : values) result.push_back(key + "=" + value);
    return result;
}

std::vector<pid_t> descendantsOf(pid_t root)
{
    // A single pass over /proc gives a snapshot; processes started later are not in it.
    std::multimap<pid_t, pid_t> children;
    for (const pid_t pid : allPids()) {
        ProcessStat stat;
        if (readStat(pid, stat) && stat.live()) children.emplace(stat.parent, pid);
    }
    std::vector<pid_t> result;
    // Walks down from the root, which is not itself in the result. With 11 and 12 under root 10
    // and 13 under 11, the result is 11, 12, 13.
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t current = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(current);
        for (auto it = first; it != last; ++it) {
            result.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return result;
}

bool processAlive(pid_t pid)
{
    ProcessStat stat;
    return readStat(pid, stat) && stat.live();
}

pid_t parentOf(pid_t pid)
{
    ProcessStat stat;
    // A zombie still has a stat entry, so its parent is returned although processAlive() says
    // false.
    return readStat(pid, stat) ? stat.parent : 0;
}

bool processGroupAlive(pid_t group)
{
    for (const pid_t pid : allPids()) {
        ProcessStat stat;
        if (readStat(pid, stat) && stat.group == group && stat.live()) return true;
    }
    return false;
}

ChildProcess::ChildProcess(const ProcessLaunch& launch)
{
    if (launch.argv.empty()) throw HarnessError("ChildProcess: no program given");

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, 0, launch.stdinPath.c_str(), O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&setup.actions, 1, launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added, so descriptor 1 is already open when it is
    // copied to 2.
    if (launch.stderrPath.empty())
        ::posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    else
        ::posix_spawn_file_actions_addopen(&setup.actions, 2, launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Sockets the test holds open must not live on in the peer.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Comes after the opens, so relative stream paths are resolved against this process's
    // directory, not the new one.
    if (!launch.workingDirectory.empty())
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, launch.workingDirectory.c_str());

    // Own process group, no blocked signals, and default handling for the
    // signals a test program may ignore (SIGPIPE in particular).
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the peer would inherit that without this
    // list.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    ::posix_spawnattr_setflags(&setup.attributes,
        POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    ::posix_spawnattr_setsigmask(&setup.attributes, &empty);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);

    std::vector<char*> arguments;
    for (const auto& argument : launch.argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(launch.environment);
    // These pointers borrow from the strings in environment, which must stay unchanged until the
    // spawn call returns.
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    // posix_spawnp returns the error number instead of setting errno.
    const int error = ::posix_spawnp(&pid_, launch.argv.front().c_str(), &setup.actions, &setup.attributes,
        arguments.data(), environmentPointers.data());
    if (error != 0) {
        pid_ = -1;
        throw HarnessError("cannot start " + launch.argv.front() + ": " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess()
{
    stop();
}

bool ChildProcess::running()
{
    // Once the status is stored the pid has been reaped and must not be waited for again.
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    const pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
        status_ = status;
        return false;
    }
    // Zero means the child has not exited. A failed waitpid also counts as not running, but leaves
    // status_ empty.
    return result == 0;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The process is checked before the deadline, so a zero timeout still makes one check.
    while (running()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0 || stopped_) return;
    // Set first, so a later call, such as the one from the destructor, returns at once.
    stopped_ = true;
    std::vector<pid_t> descendants = descendantsOf(pid_);
    const auto signalAll = [&](int signal) {
        if (running()) ::kill(pid_, signal);
        ::kill(-pid_, signal); // the group outlives its leader while members remain
        // The group signal misses descendants that moved to another group or session, so each is
        // also signalled by pid.
        for (const pid_t pid : descendants)
            if (processAlive(pid)) ::kill(pid, signal);
    };
    const auto allGone = [&] {
        if (running()) return false;
        for (const pid_t pid : descendants)
            if (processAlive(pid)) return false;
        // Catches group members that were missing from the list because their parent had exited
        // before it was made.
        return !processGroupAlive(pid_);
    };

    signalAll(SIGTERM);
    const auto deadline = Clock::now() + grace;
    while (!allGone() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!allGone()) {
        if (running()) {
            // Adds processes started during the grace period; this works only while the child
            // still links them to pid_.
            for (const pid_t pid : descendantsOf(pid_)) descendants.push_back(pid);
        }
        signalAll(SIGKILL);
        // SIGKILL cannot be caught, so a blocking wait is used here, repeated when a signal
        // interrupts it.
        if (!status_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
        // Descendants are reaped by their own parents, so this can only poll for them, for five
        // seconds at most.
        const auto killDeadline = Clock::now() + std::chrono::seconds(5);
        while (!allGone() && Clock::now() < killDeadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace vorel::test
