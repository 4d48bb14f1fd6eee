#include "Core/PamCheckProcess.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorel {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// posix_spawn's two descriptions, released however start() leaves.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The child's standard input and output, and this side's end. Both ends are
// closed on exec: the child gets its end only as copies on 0 and 1.
bool makeChannel(UniqueFd& ours, UniqueFd& theirs, QString& error)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = systemError(errno);
        return false;
    }
    ours = UniqueFd(pair[0]);
    theirs = UniqueFd(pair[1]);
    // Copied onto 0 and 1 it must not be one of them already (the program
    // may run with its standard input closed).
    if (theirs.fd() <= STDERR_FILENO) {
        theirs = UniqueFd(::fcntl(theirs.fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!theirs.valid()) {
            error = systemError(errno);
            return false;
        }
    }
    return ::fcntl(ours.fd(), F_SETFL, ::fcntl(ours.fd(), F_GETFL) | O_NONBLOCK) == 0;
}

} // namespace

std::unique_ptr<PamCheckProcess> PamCheckProcess::start(const QString& program, const QStringList& arguments,
                                                        std::string_view password, Ended ended, QString& error)
{
    if (password.size() > pamCheckMaxPasswordBytes) {
        error = QStringLiteral("the password is longer than the check takes");
        return nullptr;
    }
    UniqueFd ours;
    UniqueFd theirs;
    if (!makeChannel(ours, theirs, error))
        return nullptr;

    std::vector<std::string> words{program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(&actions.actions, theirs.fd(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions.actions, theirs.fd(), STDOUT_FILENO);
    // Nothing else of this process leaks into the check, whatever a library
    // opened without close-on-exec: no socket of a session, no file.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);
    SpawnAttributes attributes;
    // A group of its own, so that killing it reaches what its modules
    // started; signals as a freshly started program has them.
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes.attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes.attributes, &defaults);

    pid_t pid = -1;
    // The environment is passed on whole: it says which PAM (a test's
    // pam_wrapper) and which locale the check runs with.
    const int spawned = ::posix_spawn(&pid, argv.front(), &actions.actions, &attributes.attributes, argv.data(), environ);
    if (spawned != 0) {
        error = QStringLiteral("%1 could not be started: %2").arg(program, systemError(spawned));
        return nullptr;
    }
    theirs = UniqueFd();

    UniqueFd pidfd(int(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid()) {
        error = QStringLiteral("%1 could not be watched: %2").arg(program, systemError(errno));
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return nullptr;
    }
    std::unique_ptr<PamCheckProcess> process(
        new PamCheckProcess(pid, std::move(pidfd), std::move(ours), std::move(ended)));

    // The whole password in one call: a new socket's buffer holds far more
    // than the longest password taken. Then the end of the input, which the
    // program reads up to.
    const ssize_t sent = ::send(process->m_channel.fd(), password.data(), password.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 || std::size_t(sent) != password.size() || ::shutdown(process->m_channel.fd(), SHUT_WR) != 0) {
        error = QStringLiteral("the password could not be handed to %1: %2").arg(program, systemError(errno));
        return nullptr;
    }
    return process;
}

PamCheckProcess::PamCheckProcess(pid_t pid, UniqueFd pidfd, UniqueFd channel, Ended ended)
    : m_pid(pid)
    , m_pidfd(std::move(pidfd))
    , m_channel(std::move(channel))
    , m_ended(std::move(ended))
    , m_exit(std::make_unique<QSocketNotifier>(m_pidfd.fd(), QSocketNotifier::Read))
{
    connect(m_exit.get(), &QSocketNotifier::activated, this, [this] { reap(); });
}

PamCheckProcess::~PamCheckProcess()
{
    m_exit.reset();
    m_lastResort.reset();
    if (!m_reaped) {
        ::kill(m_pid, SIGTERM);
        // Reaped here if it is already gone; waiting for it is not this
        // thread's to do.
        ::waitpid(m_pid, nullptr, WNOHANG);
    }
}

void PamCheckProcess::end()
{
    if (m_reaped || m_lastResort)
        return;
    // Killing the group would not reach a module's program in a session of
    // its own, and would leave it to init: the program ends those itself.
    ::kill(m_pid, SIGTERM);
    m_lastResort = std::make_unique<QTimer>();
    m_lastResort->setSingleShot(true);
    connect(m_lastResort.get(), &QTimer::timeout, this, [this] {
        if (m_reaped)
            return;
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
    });
    m_lastResort->start(endGraceMs);
}

void PamCheckProcess::reap()
{
    if (m_reaped)
        return;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return;
    m_reaped = true;
    m_exit->setEnabled(false);
    if (m_lastResort)
        m_lastResort->stop();
    const PamCheckAnswer answer
        = reaped == m_pid ? answerAfter(status) : PamCheckAnswer{PamCheckResult::unavailable, "the check was lost"};
    Ended ended = std::move(m_ended);
    m_ended = nullptr;
    if (ended)
        ended(answer);
}

PamCheckAnswer PamCheckProcess::answerAfter(int status) const
{
    // The process has ended: all it wrote is waiting in the socket.
    std::string text;
    char buffer[1024];
    while (text.size() <= pamCheckMaxAnswerBytes) {
        const ssize_t n = ::read(m_channel.fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    if (WIFSIGNALED(status))
        return {PamCheckResult::unavailable, "the check was ended by signal " + std::to_string(WTERMSIG(status))};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {PamCheckResult::unavailable, "the check ended with status " + std::to_string(WEXITSTATUS(status))};
    std::optional<PamCheckAnswer> answer = parsePamCheckAnswer(text);
    if (!answer)
        return {PamCheckResult::unavailable, "the check gave no answer"};
    return std::move(*answer);
}

} // namespace vorel
