#include "Terminal/PseudoTerminalReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vorel {

namespace {
constexpr qsizetype readSize = 64 * 1024;
// Reads gathered before they are handed over: large enough that the owner
// takes big steps, small enough that a quiet terminal's echo goes at once
// (a batch also ends as soon as the terminal has nothing more).
constexpr qsizetype batchLimit = 256 * 1024;
} // namespace

PseudoTerminalReader::PseudoTerminalReader(int fd, qsizetype bound, bool paused, std::function<void()> ready)
    : fd_(fd)
    , wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , bound_(bound)
    , ready_(std::move(ready))
    , paused_(paused)
{
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        ::close(wake_);
        throw;
    }
}

PseudoTerminalReader::~PseudoTerminalReader()
{
    stop();
    ::close(wake_);
}

void PseudoTerminalReader::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
}

PseudoTerminalReader::Output PseudoTerminalReader::take()
{
    bool wasFull = false;
    Output output;
    {
        std::lock_guard lock(mutex_);
        wasFull = buffer_.size() >= bound_;
        output.bytes = std::exchange(buffer_, {});
        output.ended = ended_;
        readyCalled_ = false;
    }
    if (wasFull) wake(); // the thread stopped reading for want of room
    return output;
}

void PseudoTerminalReader::setPaused(bool paused)
{
    {
        std::lock_guard lock(mutex_);
        if (paused_ == paused) return;
        paused_ = paused;
    }
    wake();
}

void PseudoTerminalReader::wake() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void PseudoTerminalReader::run()
{
    pthread_setname_np(pthread_self(), "pty-reader");
    for (;;) {
        bool wantRead = false;
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || ended_) return;
            wantRead = !paused_ && buffer_.size() < bound_;
        }
        // Without room (or while paused) only the wake-up is watched: a hung-up
        // terminal would otherwise report itself over and over.
        pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
        if (::poll(fds, wantRead ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            // Not with valid descriptors; reading ends rather than spins.
            publish({}, true);
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
        if (wantRead && fds[1].revents != 0) {
            QByteArray batch;
            const bool ended = readAvailable(fd_, batch, batchLimit);
            publish(std::move(batch), ended);
        }
    }
}

void PseudoTerminalReader::publish(QByteArray batch, bool ended)
{
    bool call = false;
    {
        std::lock_guard lock(mutex_);
        if (buffer_.isEmpty())
            buffer_ = std::move(batch);
        else
            buffer_.append(batch);
        ended_ = ended_ || ended;
        if ((!buffer_.isEmpty() || ended_) && !readyCalled_) {
            readyCalled_ = true;
            call = true;
        }
    }
    if (call && ready_) ready_();
}

bool PseudoTerminalReader::readAvailable(int fd, QByteArray& into, qsizetype limit)
{
    while (into.size() < limit) {
        const qsizetype at = into.size();
        into.resize(at + readSize);
        const ssize_t n = ::read(fd, into.data() + at, static_cast<size_t>(readSize));
        into.resize(at + std::max<qsizetype>(n, 0));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        // EIO (every slave descriptor closed) or end of file: reading is over,
        // though the process may well still run.
        return true;
    }
    return false;
}

} // namespace vorel
