/*
 * Opens a terminal device exclusively, sets its line format and speed, and hands the descriptor to
 * a Line, whose thread then does the reading and writing. Calls from other threads just change the
 * write queue and the flags under a mutex and wake that thread through an eventfd, which it polls
 * next to the device. Received bytes and the first error come back through the callbacks on that
 * thread. Closing sets a flag, wakes the thread and joins it, so no callback runs once close() has
 * returned.
 */
#include "Serial/SerialPort.h"

#include "Serial/SerialPortSpeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vorel {

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString deviceName(const QString& device)
{
    return QFileInfo(device).fileName();
}

QString inUseText(const QString& name, int error)
{
    return name + QStringLiteral(" is in use by another program (") + errorText(error) + QStringLiteral(")");
}

// Changes only the structure; open() applies it to the device. Any data bits other than 7 mean 8,
// and any stop bits other than 2 mean 1.
void applyLineFormat(termios& attributes, const SerialSettings& settings)
{
    cfmakeraw(&attributes);
    // CSIZE is a multi-bit field, so it has to be cleared before CS7 or CS8 is set.
    attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CREAD | CLOCAL);
    attributes.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
    switch (settings.parity) {
    case SerialParity::none: attributes.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD); break;
    case SerialParity::even:
        attributes.c_cflag |= PARENB;
        attributes.c_cflag &= ~static_cast<tcflag_t>(PARODD);
        break;
    case SerialParity::odd: attributes.c_cflag |= PARENB | PARODD; break;
    }
    // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so a cable without
    // carrier detect works.
    attributes.c_cflag |= CREAD | CLOCAL;
    if (settings.stopBits == 2)
        attributes.c_cflag |= CSTOPB;
    else
        attributes.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    switch (settings.flowControl) {
    case SerialFlowControl::none:
        attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        break;
    case SerialFlowControl::hardware:
        attributes.c_cflag |= CRTSCTS;
        attributes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        break;
    case SerialFlowControl::software:
        attributes.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        attributes.c_iflag |= IXON | IXOFF;
        break;
    }
}

} // namespace

// The open device and the thread that does all its I/O. Reads, queued writes
// and the closing of the descriptor happen on that thread, one at a time.
class SerialPort::Line {
public:
    // Takes over fd, which run() closes at its end. The thread starts in the body, when the other
    // members are already initialised.
    Line(int fd, std::function<void(const QByteArray&)> onData, std::function<void(const QString&)> onError)
        : fd_(fd)
        , wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , onData_(std::move(onData))
        , onError_(std::move(onError))
    {
        thread_ = std::thread([this] { run(); });
    }

    ~Line() { stop(); }

    void enqueue(const QByteArray& bytes)
    {
        {
            std::lock_guard lock(mutex_);
            // After an error or a close nothing would drain the queue, so the bytes are dropped
            // and not counted as unsent.
            if (closing_ || ended_) return;
            writes_.push_back(bytes);
            unsent_ += bytes.size();
        }
        wake();
    }

    // Reading stops while the reader catches up; the device's own buffer and
    // flow control hold what it sends meanwhile.
    void setReadPaused(bool paused)
    {
        {
            std::lock_guard lock(mutex_);
            if (readPaused_ == paused) return;
            readPaused_ = paused;
        }
        wake();
    }

    qint64 unsentBytes() const { return unsent_.load(); }

    // Joins the I/O thread, so it must not be called from onData or onError, which run on it. A
    // second call, such as the destructor's after close(), finds the thread joined and wake_ at -1
    // and does nothing more.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake();
        if (thread_.joinable()) thread_.join();
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
    }

    bool running() const
    {
        std::lock_guard lock(mutex_);
        return !closing_ && !ended_;
    }

private:
    // Adds one to the eventfd counter, which makes a waiting poll() return. Wakes before the next
    // read add up and are cleared together.
    void wake()
    {
        if (wake_ >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
        }
    }

    // Each pass copies the flags under the lock, then polls without it, so callers are not blocked
    // while the thread sleeps. A change made in between is not lost, because its wake() leaves the
    // eventfd readable.
    void run()
    {
        for (;;) {
            bool wantWrite = false;
            bool closing = false;
            bool wantRead = true;
            {
                std::lock_guard lock(mutex_);
                wantWrite = !writes_.empty();
                closing = closing_;
                wantRead = !readPaused_;
            }
            if (ended_) break;
            // Writes queued before close() still go out, as far as the device
            // takes them without waiting: a device held off by flow control
            // must not keep the port from closing.
            if (closing) {
                if (wantWrite) writeAvailable();
                break;
            }
            // POLLOUT is requested only with data queued; an idle device is nearly always writable
            // and the loop would spin. poll() reports POLLHUP and POLLERR unasked, so a lost
            // device is noticed even while reading is paused.
            pollfd fds[2] = {{fd_, static_cast<short>((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                fail(errorText(errno));
                break;
            }
            if (fds[1].revents & POLLIN) {
                // Reading resets the counter; left alone, it would make every later poll() return
                // at once.
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) readAvailable();
            // The read just before may have failed and ended the line.
            if (!ended_ && (fds[0].revents & POLLOUT)) writeAvailable();
        }
        ::close(fd_);
        fd_ = -1;
        // On the closing path ended_ is still false here. What the device did not take is
        // discarded, and the unsent count goes to 0 with it.
        std::lock_guard lock(mutex_);
        ended_ = true;
        writes_.clear();
        unsent_ = 0;
    }

    // Reads at most 4096 bytes per pass; if more is waiting, the next poll() returns at once. Raw
    // mode with O_NONBLOCK reports "no data yet" as EAGAIN, so 0 means the device hung up.
    void readAvailable()
    {
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            if (onData_) onData_(QByteArray(buffer, n));
        } else if (n == 0) {
            fail(QStringLiteral("device disconnected"));
        } else if (errno != EAGAIN && errno != EINTR) {
            fail(errorText(errno));
        }
    }

    // Writes until the queue is empty or the device is full. If write() takes 6 bytes of a 10-byte
    // chunk, offset_ becomes 6 and the next call sends the other 4, then offset_ returns to 0 and
    // the chunk is removed.
    void writeAvailable()
    {
        for (;;) {
            QByteArray chunk;
            {
                std::lock_guard lock(mutex_);
                if (writes_.empty()) return;
                // A copy lets write() run without the lock. The front stays the same meanwhile,
                // since callers only append and this thread alone removes.
                chunk = writes_.front();
            }
            const ssize_t n = ::write(fd_, chunk.constData() + offset_, static_cast<size_t>(chunk.size() - offset_));
            if (n > 0) {
                offset_ += n;
                unsent_ -= n;
                if (offset_ == chunk.size()) {
                    offset_ = 0;
                    std::lock_guard lock(mutex_);
                    writes_.pop_front();
                }
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return; // wait for the device to take more
            fail(errorText(n == 0 ? EIO : errno));
            return;
        }
    }

    // Reports the first error only, and none once closing has begun. ended_ is set before the
    // callback, so isOpen() is already false inside it, and the lock is released because isOpen()
    // takes it too.
    void fail(const QString& message)
    {
        {
            std::lock_guard lock(mutex_);
            if (closing_ || ended_) return;
            ended_ = true;
        }
        if (onError_) onError_(message);
    }

    int fd_;
    int wake_;
    std::function<void(const QByteArray&)> onData_;
    std::function<void(const QString&)> onError_;
    mutable std::mutex mutex_;
    std::deque<QByteArray> writes_;
    qsizetype offset_ = 0;
    std::atomic<qint64> unsent_{0};
    bool readPaused_ = false;
    bool closing_ = false;
    bool ended_ = false;
    std::thread thread_;
};

SerialPort::SerialPort() = default;

SerialPort::~SerialPort()
{
    close();
}

// Checks and locks the device before changing any setting, and starts the I/O thread last, when
// nothing can be refused any more.
void SerialPort::open(const SerialSettings& settings)
{
    close();
    const QString name = deviceName(settings.device);
    const QByteArray path = QFile::encodeName(settings.device);

    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK avoids waiting
    // for a carrier and gives the I/O loop the EAGAIN it relies on.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message could change errno.
        const int error = errno;
        // Linux refuses a device another program holds exclusively with EBUSY.
        if (error == EBUSY) throw Failure(inUseText(name, error));
        throw Failure(QStringLiteral("Couldn't open ") + name + QStringLiteral(": ") + errorText(error));
    }
    // Always throws, so the code after a refusal runs only on success. Messages are built before
    // the call, so closing cannot disturb their errno.
    auto refuse = [fd](const QString& message) {
        ::close(fd);
        throw Failure(message);
    };
    // Keystrokes must never be written into a disk or a file named by a
    // hand-edited or imported connection: only terminal devices are used.
    struct stat info {};
    // isatty() is needed besides the type check: /dev/null is a character device too.
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd))
        refuse(QStringLiteral("Couldn't open ") + name + QStringLiteral(": not a serial device"));
    // TIOCEXCL does not hold back root, so a lock on the descriptor comes first.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) refuse(inUseText(name, errno));
    if (::ioctl(fd, TIOCEXCL) != 0) refuse(inUseText(name, errno));

    termios attributes {};
    if (::tcgetattr(fd, &attributes) != 0)
        refuse(QStringLiteral("Couldn't read port settings: ") + errorText(errno));
    applyLineFormat(attributes, settings);

    const QString applyFailure = QStringLiteral("Couldn't apply ") + settings.lineSummary() + QStringLiteral(": ");
    // The upper bound protects the casts to 32 bits: 4294976896 would otherwise wrap round to
    // 9600.
    if (settings.baudRate <= 0 || settings.baudRate > 0xFFFFFFFFLL) refuse(applyFailure + errorText(EINVAL));
    bool customSpeed = false;
    if (::cfsetspeed(&attributes, static_cast<speed_t>(settings.baudRate)) != 0) {
        if (errno != EINVAL) refuse(applyFailure + errorText(errno));
        // Not in the C library's table: set the line format with a placeholder
        // speed, then the real one through termios2.
        customSpeed = true;
        ::cfsetspeed(&attributes, B38400);
    }
    if (::tcsetattr(fd, TCSANOW, &attributes) != 0) refuse(applyFailure + errorText(errno));
    if (customSpeed) {
        // Must follow tcsetattr(): it reads the attributes back and replaces just the speed, so
        // the line format stays.
        if (const int error = setCustomLineSpeed(fd, static_cast<unsigned int>(settings.baudRate)))
            refuse(applyFailure + errorText(error));
    }

    // The callbacks are copied here; changing onData or onError later has no effect on this
    // opening.
    line_ = std::make_shared<Line>(fd, onData, onError);
}

void SerialPort::write(const QByteArray& bytes)
{
    // Empty arrays must stay out of the queue: a write() that returns 0 counts as an I/O error in
    // writeAvailable().
    if (!line_ || bytes.isEmpty()) return;
    line_->enqueue(bytes);
}

void SerialPort::close()
{
    if (!line_) return;
    line_->stop();
    line_.reset();
}

void SerialPort::setReadPaused(bool paused)
{
    if (line_) line_->setReadPaused(paused);
}

qint64 SerialPort::unsentBytes() const
{
    return line_ ? line_->unsentBytes() : 0;
}

bool SerialPort::isOpen() const
{
    // False after a device error too, although line_ stays until close() or the next open().
    return line_ && line_->running();
}

} // namespace vorel
