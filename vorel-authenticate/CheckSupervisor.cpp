#include "CheckSupervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorel {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The parent of `pid` from /proc, or -1 when it is gone or unreadable.
pid_t parentOf(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(text, ')');
    if (!close)
        return -1;
    char state = 0;
    int parent = -1;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return -1;
    return pid_t(parent);
}

// This process's children now, from /proc.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        if (parentOf(pid_t(pid)) == self)
            found.push_back(pid_t(pid));
    }
    return found;
}

// Reaps every child that has ended. False once no child is left at all.
bool reapEnded(pid_t watched, int* watchedStatus, bool* watchedEnded)
{
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            if (pid == watched) {
                *watchedStatus = status;
                *watchedEnded = true;
            }
            continue;
        }
        if (pid < 0 && errno == EINTR)
            continue;
        return !(pid < 0 && errno == ECHILD);
    }
}

// Kills every child, again and again as the orphans of the killed ones come
// to this process, and reaps them, until none is left.
void endEveryDescendant(pid_t check)
{
    ::kill(check, SIGKILL);
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    int status = 0;
    bool ended = false;
    for (;;) {
        for (const pid_t child : children())
            ::kill(child, SIGKILL);
        if (!reapEnded(check, &status, &ended))
            return;
        // An orphan handed over sends no signal: look again soon.
        const timespec soon{0, 20 * 1000 * 1000};
        ::sigtimedwait(&childEnded, nullptr, &soon);
    }
}

// Ends this process by `signal`, as the check ended.
[[noreturn]] void dieOf(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // A signal whose default is not to end the process.
    std::_Exit(2);
}

} // namespace

CheckSupervisor::CheckSupervisor(std::function<int()> check)
    : m_check(std::move(check))
{
}

int CheckSupervisor::run()
{
    // Orphans of the check's descendants come to this process, not to init,
    // so that none of them is out of reach when the check is given up.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        std::perror("vorel-authenticate: reaper");

    sigset_t watched;
    sigemptyset(&watched);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGCHLD);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &watched, &previous);

    const pid_t check = ::fork();
    if (check < 0) {
        std::perror("vorel-authenticate: fork");
        return 2;
    }
    if (check == 0) {
        // The check and what its modules start get the mask this process had.
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        std::_Exit(m_check());
    }

    int status = 0;
    bool ended = false;
    for (;;) {
        reapEnded(check, &status, &ended);
        if (ended)
            break;
        const int signal = ::sigwaitinfo(&watched, nullptr);
        if (signal == SIGTERM) {
            endEveryDescendant(check);
            dieOf(SIGTERM);
        }
    }
    // Whatever the check's modules left running on purpose (a daemon) is
    // left as it would be without this process.
    if (WIFSIGNALED(status))
        dieOf(WTERMSIG(status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

} // namespace vorel
