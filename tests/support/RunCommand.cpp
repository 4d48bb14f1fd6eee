/*
 * Runs a command with its three standard streams on pipes, feeding its input and collecting its
 * output in one poll loop under a deadline. runCommand() spawns the child in its own process
 * group, loops until both output pipes are closed or time runs out, then reaps the child before it
 * returns or reports a timeout. runChecked() adds the exit code check on top.
 */
#include "support/RunCommand.h"

#include "support/ChildProcess.h"
#include "support/HarnessError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace vorel::test {

namespace {

using Clock = std::chrono::steady_clock;

// Owns both ends of a pipe. A closed end is set to -1, so closing twice is harmless and the poll
// loop can tell what is still open. O_CLOEXEC keeps the ends out of other programs started
// meanwhile; the copies made by dup2 do not inherit it.
class Pipe {
public:
    Pipe()
    {
        if (::pipe2(fds, O_CLOEXEC) != 0) throw HarnessError(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead()
    {
        if (fds[0] >= 0) ::close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite()
    {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// A command that exits without reading all its input must not take the
// test process down with SIGPIPE: block it for this thread while writing and
// swallow the one the write raised.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EPIPE) {
        // The caller decides by errno whether to retry or close, and sigtimedwait may overwrite
        // it.
        const int savedError = errno;
        const timespec noWait{};
        ::sigtimedwait(&pipeSignal, nullptr, &noWait);
        errno = savedError;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

std::string joined(const std::vector<std::string>& argv)
{
    std::string text;
    for (const auto& argument : argv) text += (text.empty() ? "" : " ") + argument;
    return text;
}

} // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const CommandOptions& options)
{
    if (argv.empty()) throw HarnessError("runCommand: no program given");
    Pipe input;
    Pipe output;
    Pipe errors;

    // File actions run in the order they are added: the dup2 calls must precede the closefrom,
    // which closes the original pipe ends along with everything else from 3 up.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, input.fds[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, output.fds[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, errors.fds[1], 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!options.workingDirectory.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    // Blocked and ignored signals survive exec, so the child gets an empty mask and default
    // handling for these five. Process group 0 makes it the leader of a new group numbered like
    // its pid, which the timeout's kill relies on.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigmask(&attributes, &empty);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);

    // These arrays only borrow the strings' storage, so `argv` and `environment` must stay
    // unchanged until the spawn returns.
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawnp returns the error number itself instead of setting errno.
    const int error = ::posix_spawnp(&pid, argv.front().c_str(), &actions, &attributes, arguments.data(),
        environmentPointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) throw HarnessError("cannot run " + argv.front() + ": " + std::strerror(error));
    // The child's ends must be closed here: while this process held a write end, the output pipes
    // would never reach end of file.
    input.closeRead();
    output.closeWrite();
    errors.closeWrite();

    CommandResult result;
    std::size_t written = 0;
    // Without input the child sees end of file at once. Otherwise writes must not block, or a
    // child waiting for its output to be drained and this process waiting for room in its stdin
    // would hang each other.
    if (options.input.empty()) input.closeWrite();
    else ::fcntl(input.fds[1], F_SETFL, O_NONBLOCK);
    const auto deadline = Clock::now() + options.timeout;
    bool timedOut = false;
    // The loop waits for end of file on both outputs, not for the child's exit, so a descendant
    // that keeps them open prolongs it up to the deadline.
    while (output.fds[0] >= 0 || errors.fds[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // A closed descriptor (-1) is skipped by poll.
        pollfd fds[3] = {{output.fds[0], POLLIN, 0}, {errors.fds[0], POLLIN, 0}, {input.fds[1], POLLOUT, 0}};
        const int count = ::poll(fds, 3, static_cast<int>(left));
        if (count < 0 && errno != EINTR) break;
        // An interrupted or expired poll goes back to the top, where the time left is computed
        // again.
        if (count <= 0) continue;
        if (input.fds[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t sent
                = writeWithoutSigpipe(input.fds[1], options.input.data() + written, options.input.size() - written);
            // Of 100000 bytes, a first write that takes 65536 leaves 34464 for the next round,
            // starting at that offset. EPIPE ends the feeding without failing the command.
            if (sent > 0) written += static_cast<std::size_t>(sent);
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) input.closeWrite();
        }
        for (auto [index, pipe, text] : {std::tuple{0, &output, &result.output}, std::tuple{1, &errors, &result.errors}}) {
            // After a hangup the pipe may still hold data, so it is read until read() returns 0
            // and only then closed.
            if (!(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = ::read(pipe->fds[0], buffer, sizeof buffer);
            if (got > 0) text->append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR) pipe->closeRead();
        }
    }
    // The negative pid kills the whole group, including helpers the command started in it. The
    // child is not reaped yet, so its number cannot have been reused.
    if (timedOut) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Thrown only after the wait, so no zombie is left, and with the output gathered so far.
    if (timedOut) throw HarnessError("timed out: " + joined(argv) + "\n" + result.output + result.errors);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string runChecked(const std::vector<std::string>& argv, const CommandOptions& options)
{
    CommandResult result = runCommand(argv, options);
    if (!result.succeeded())
        throw HarnessError(joined(argv) + " failed (exit " + std::to_string(result.exitCode) + "):\n" + result.output + result.errors);
    // A member of a local is not moved implicitly on return, hence the std::move. On success
    // stderr is dropped.
    return std::move(result.output);
}

} // namespace vorel::test
