/*
 * Counts finished writes of one file by draining inotify events for its folder into a running
 * total. The folder is watched because a rename puts a different file at the name, which a watch
 * on the old file would not follow.
 */
#include "support/FileWriteWatch.h"

#include "support/HarnessError.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorel::test {

FileWriteWatch::FileWriteWatch(const std::string& folder, std::string fileName) : m_fileName(std::move(fileName))
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) throw HarnessError("inotify_init1: " + std::string(std::strerror(errno)));
    if (::inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        // Saved before close(), which may change errno.
        const std::string reason = std::strerror(errno);
        ::close(m_fd);
        throw HarnessError("inotify_add_watch " + folder + ": " + reason);
    }
}

FileWriteWatch::~FileWriteWatch()
{
    ::close(m_fd);
}

int FileWriteWatch::writes()
{
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) break; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && m_fileName == event->name) ++m_writes;
            // Events vary in length: a 16-byte header with a name field of 16 bytes moves on by
            // 32.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return m_writes;
}

} // namespace vorel::test
