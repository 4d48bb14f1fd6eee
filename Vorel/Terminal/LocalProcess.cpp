#include "Terminal/LocalProcess.h"

#include "Core/PooledWork.h"
#include "Core/QueuedCall.h"
#include "Terminal/PseudoTerminalReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace vorel {

namespace {

// Output read and not yet handed on, above which the reader waits; and what
// is still read once the process has ended.
constexpr qsizetype readBound = 1024 * 1024;
constexpr qsizetype finalReadBudget = 4 * 1024 * 1024;

int exitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Each reaper waits for its child for up to three seconds, so they get a pool
// of their own instead of taking the shared pool's few threads. The pool
// belongs to the application object, whose end waits for it.
QThreadPool& reapers()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return *QThreadPool::globalInstance();
        pool = new QThreadPool(application);
        pool->setMaxThreadCount(64);
    }
    return *pool;
}

// A child that outlives its view is hung up, given a moment, then killed,
// and always reaped, off the main thread. The reaper is a pooled job, so the
// program (and a test) ends only once its children are reaped.
void reapInBackground(pid_t pid, int pidfd)
{
    startPooled(reapers(), [pid, pidfd] {
        pollfd p{pidfd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
    });
}

} // namespace

LocalProcess::LocalProcess(QObject* parent)
    : QObject(parent)
{
}

LocalProcess::~LocalProcess()
{
    reader_.reset();
    writeNotifier_.reset();
    exitNotifier_.reset();
    if (pid_ > 0 && !exited_) {
        ::kill(-pid_, SIGHUP);
        ::kill(pid_, SIGHUP);
        closeMaster();
        reapInBackground(pid_, pidfd_);
        pidfd_ = -1;
    }
    closeMaster();
    if (pidfd_ >= 0) ::close(pidfd_);
}

void LocalProcess::start(const Options& options)
{
    if (pid_ > 0) return;
    // Everything the child needs is built before the fork: after it, only
    // async-signal-safe calls.
    std::vector<std::string> argvStrings;
    argvStrings.push_back((options.executionName.isEmpty() ? options.executable : options.executionName).toStdString());
    for (const QString& a : options.arguments) argvStrings.push_back(a.toStdString());
    std::vector<std::string> envStrings;
    for (const QString& e : options.environment) envStrings.push_back(e.toStdString());
    std::vector<char*> argv = pointers(argvStrings);
    std::vector<char*> envp = pointers(envStrings);
    const std::string executable = options.executable.toStdString();
    const std::string directory = options.workingDirectory.toStdString();
    const std::string fallbackDirectory = QDir::homePath().toStdString();
    const std::string failure = "\r\nCannot run " + executable + "\r\n";

    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::max(options.columns, 2));
    size.ws_row = static_cast<unsigned short>(std::max(options.rows, 1));
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        throw LocalProcessError(LocalProcessError::Case::pseudoTerminal,
            QStringLiteral("Could not open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (pid == 0) {
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH})
            signal(sig, SIG_DFL);
        if (directory.empty() || ::chdir(directory.c_str()) != 0) (void)::chdir(fallbackDirectory.c_str());
        ::close_range(3, ~0U, 0);
        ::execve(executable.c_str(), argv.data(), envp.data());
        (void)!::write(STDERR_FILENO, failure.data(), failure.size());
        ::_exit(127);
    }

    pid_ = pid;
    master_ = master;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
        closeMaster();
        throw LocalProcessError(LocalProcessError::Case::processWatch, QStringLiteral("Could not watch the process: %1").arg(reason));
    }
    ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);

    try {
        startReader();
    } catch (const std::system_error& error) {
        const QString reason = QString::fromLocal8Bit(error.code().message());
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
        closeMaster();
        ::close(pidfd_);
        pidfd_ = -1;
        throw LocalProcessError(LocalProcessError::Case::pseudoTerminal,
            QStringLiteral("Could not open a pseudo-terminal: %1").arg(reason));
    }
    writeNotifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { flushWrites(); });
    exitNotifier_ = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
    connect(exitNotifier_.get(), &QSocketNotifier::activated, this, [this] { childChanged(); });
}

void LocalProcess::startReader()
{
    reader_ = std::make_unique<PseudoTerminalReader>(master_, readBound, readPaused_, [this] {
        // On the reader's thread. The reader is stopped before this object
        // goes, and a call queued to a deleted object is dropped.
        queueOnMainThread(this, [this] { deliver(); });
    });
}

void LocalProcess::deliver()
{
    if (!reader_ || readPaused_ || readEnded_) return;
    PseudoTerminalReader::Output output = reader_->take();
    readEnded_ = output.ended;
    if (!output.bytes.isEmpty()) Q_EMIT dataReceived(output.bytes);
}

void LocalProcess::deliverFinalOutput()
{
    if (!reader_ || readPaused_ || readEnded_) return;
    // The master is read here, with the reader's thread stopped, so that
    // nothing of it is read twice or out of order.
    reader_->stop();
    PseudoTerminalReader::Output output = reader_->take();
    const bool ended = output.ended
        || PseudoTerminalReader::readAvailable(master_, output.bytes, output.bytes.size() + finalReadBudget);
    readEnded_ = ended;
    reader_.reset();
    // A background job may still hold the terminal and write to it.
    if (!ended) startReader();
    if (!output.bytes.isEmpty()) Q_EMIT dataReceived(output.bytes);
}

void LocalProcess::readAvailableNow()
{
    deliver();
}

void LocalProcess::setReadPaused(bool paused)
{
    if (readPaused_ == paused) return;
    readPaused_ = paused;
    if (!reader_) return;
    reader_->setPaused(paused);
    // What was read while paused goes on a later turn, never from inside the
    // caller's own handling of earlier output.
    if (!paused) QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void LocalProcess::write(QByteArrayView bytes)
{
    // After the end nothing reads the input any more: a background job that
    // holds the terminal open must not make it pile up here.
    if (master_ < 0 || exited_ || bytes.isEmpty()) return;
    writeBuffer_.append(bytes.data(), bytes.size());
    flushWrites();
}

void LocalProcess::flushWrites()
{
    while (master_ >= 0 && !writeBuffer_.isEmpty()) {
        const ssize_t n = ::write(master_, writeBuffer_.constData(), static_cast<size_t>(writeBuffer_.size()));
        if (n > 0) {
            writeBuffer_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        writeBuffer_.clear(); // the terminal is gone
        break;
    }
    if (writeNotifier_) writeNotifier_->setEnabled(master_ >= 0 && !writeBuffer_.isEmpty());
}

void LocalProcess::resize(int columns, int rows)
{
    if (master_ < 0) return;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(std::max(columns, 2)); // the terminal engine's narrowest screen
    size.ws_row = static_cast<unsigned short>(std::max(rows, 1));
    ::ioctl(master_, TIOCSWINSZ, &size);
}

void LocalProcess::childChanged()
{
    if (exited_ || pid_ <= 0) return;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) return; // not ended yet
    exited_ = true;
    exitNotifier_.reset();
    writeBuffer_.clear();
    if (writeNotifier_) writeNotifier_->setEnabled(false);
    ::close(pidfd_);
    pidfd_ = -1;
    // Output the process wrote before it ended comes first.
    deliverFinalOutput();
    Q_EMIT finished(reaped == pid_ ? exitCodeOf(status) : -1);
}

void LocalProcess::terminate()
{
    if (pid_ > 0 && !exited_) {
        ::kill(-pid_, SIGHUP);
        ::kill(pid_, SIGHUP);
    }
    closeMaster();
}

void LocalProcess::closeMaster()
{
    reader_.reset(); // its thread is gone before the descriptor closes
    writeNotifier_.reset();
    writeBuffer_.clear();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

LocalProcess::TerminalModes LocalProcess::terminalModes() const
{
    termios modes{};
    if (master_ < 0 || ::tcgetattr(master_, &modes) != 0) return {};
    return {(modes.c_lflag & ECHO) != 0, (modes.c_lflag & ICANON) != 0};
}

} // namespace vorel
