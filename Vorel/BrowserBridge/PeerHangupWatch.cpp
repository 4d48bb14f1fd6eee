#include "BrowserBridge/PeerHangupWatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vorel {

PeerHangupWatch::PeerHangupWatch(int fd, std::function<void()> onHangup)
    : m_wake(::eventfd(0, EFD_CLOEXEC))
{
    // Without an eventfd there is no watch; the request's own limits still end it.
    if (m_wake < 0) return;
    m_thread = std::thread([fd, wake = m_wake, onHangup = std::move(onHangup)] {
        // No events asked of the socket: poll still reports a hang-up or an
        // error, but not the next request a peer may already have sent.
        pollfd items[2] = {{fd, 0, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(items, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (items[1].revents != 0) return;
            if ((items[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                onHangup();
                return;
            }
        }
    });
}

PeerHangupWatch::~PeerHangupWatch()
{
    if (m_wake < 0) return;
    const std::uint64_t one = 1;
    while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
    ::close(m_wake);
}

} // namespace vorel
