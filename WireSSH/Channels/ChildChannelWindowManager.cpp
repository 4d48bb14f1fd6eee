/*
 * Tracks how much the peer may still send on a channel. receivedData moves bytes from the window
 * to the buffered count, and unbufferBytes takes off delivered bytes and returns a grant once
 * enough room is free. Window plus buffered bytes stays within the target.
 */
#include "WireSSH/Channels/ChildChannelWindowManager.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

#include <limits>

namespace wiressh {

ChildChannelWindowManager::ChildChannelWindowManager(std::uint32_t targetWindowSize)
    : targetWindowSize_(targetWindowSize), currentWindowSize_(targetWindowSize)
{
}

void ChildChannelWindowManager::receivedData(std::uint32_t count)
{
    if (count > currentWindowSize_ || count > std::numeric_limits<std::uint32_t>::max() - bufferedBytes_)
        throw WireSSHError::flowControlViolation(currentWindowSize_, count);
    bufferedBytes_ += count;
    currentWindowSize_ -= count;
}

std::optional<ChildChannelWindowManager::Increment> ChildChannelWindowManager::unbufferBytes(std::uint32_t count)
{
    WIRESSH_PRECONDITION(count <= bufferedBytes_, "delivered more bytes than were buffered");
    bufferedBytes_ -= count;
    const std::uint64_t granted = std::uint64_t(currentWindowSize_) + bufferedBytes_;
    // With a target of 100, receiving 60 and delivering 50 leaves window 40 and 10 buffered; 50 is
    // not above half, so 100 - 10 - 40 = 50 is granted.
    if (granted > targetWindowSize_ / 2) return std::nullopt;
    const std::uint32_t increment = targetWindowSize_ - bufferedBytes_ - currentWindowSize_;
    currentWindowSize_ = targetWindowSize_ - bufferedBytes_;
    return Increment{increment};
}

} // namespace wiressh
