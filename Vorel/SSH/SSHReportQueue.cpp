/*
 * Queues output and states in order under one mutex. A push returns true when no drain is pending,
 * and take() empties the queue and ends that pending period.
 */
#include "SSH/SSHReportQueue.h"

#include <utility>

namespace vorel {

bool SSHReportQueue::pushOutput(const std::uint8_t* bytes, std::size_t size)
{
    std::lock_guard lock(mutex_);
    if (!reports_.empty()) {
        // Joining output only to the last entry keeps it on its own side of a state change.
        if (auto* last = std::get_if<QByteArray>(&reports_.back())) {
            last->append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
            return !std::exchange(drainPosted_, true);
        }
    }
    reports_.emplace_back(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
    return !std::exchange(drainPosted_, true);
}

bool SSHReportQueue::pushState(SSHConnectionState state)
{
    std::lock_guard lock(mutex_);
    reports_.emplace_back(std::move(state));
    return !std::exchange(drainPosted_, true);
}

std::vector<SSHReportQueue::Report> SSHReportQueue::take()
{
    std::lock_guard lock(mutex_);
    // Reset under the same lock, so the next push requests a new drain.
    drainPosted_ = false;
    return std::exchange(reports_, {});
}

} // namespace vorel
