#include "support/FifoAt.h"

#include "support/HarnessError.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel::test {

FifoAt::FifoAt(std::string path)
    : m_path(std::move(path))
{
    if (::mkfifo(m_path.c_str(), 0600) != 0) throw HarnessError("mkfifo " + m_path + ": " + std::strerror(errno));
    m_watchdog = std::thread([this] { watch(); });
}

FifoAt::~FifoAt()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_watchdog.join();
}

void FifoAt::watch()
{
    std::unique_lock lock(m_mutex);
    if (m_stop.wait_for(lock, std::chrono::minutes(1), [this] { return m_stopping; })) return;
    // Still running after a minute: release any reader blocked in open(),
    // once a second, until the test ends. Opening the writing end without
    // blocking succeeds only while a reader is there.
    do {
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            m_released = true;
            ::close(fd);
        }
    } while (!m_stop.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; }));
}

bool isFifo(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace vorel::test
