#pragma once

#include <functional>
#include <thread>

namespace vorel {

// Watches a connected socket while one of its requests is being answered:
// when the peer has closed its end altogether, calls onHangup once, on the
// watch's own thread. A peer that only stopped sending still gets its reply.
// The destructor ends the watch and joins its thread.
class PeerHangupWatch {
public:
    PeerHangupWatch(int fd, std::function<void()> onHangup);
    ~PeerHangupWatch();
    PeerHangupWatch(const PeerHangupWatch&) = delete;
    PeerHangupWatch& operator=(const PeerHangupWatch&) = delete;

private:
    int m_wake = -1; // an eventfd that ends the watch
    std::thread m_thread;
};

} // namespace vorel
