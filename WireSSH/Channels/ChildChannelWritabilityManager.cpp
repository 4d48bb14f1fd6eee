/*
 * Keeps a channel's outbound accounting and answers each change with the transition it caused, so
 * a caller learns when the combined writability flips rather than its level. Bytes enter through
 * bufferWrite and leave through bytesSent, which takes them from both the buffer and the window;
 * grants add room. The connection's writability is a second condition that can mask a window with
 * room.
 */
#include "WireSSH/Channels/ChildChannelWritabilityManager.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

#include <limits>

namespace wiressh {

WritabilityChange ChildChannelWritabilityManager::bufferWrite(std::uint64_t count)
{
    const bool wasWritable = isWritable();
    auto& controller = watermarkedController_;
    WIRESSH_PRECONDITION(count <= std::numeric_limits<std::uint64_t>::max() - controller.bufferedBytes,
                         "outbound buffered byte count overflow");
    controller.bufferedBytes += count;
    // With a window of 10 and 6 bytes buffered, writing 4 more gives 10 >= 10 and reports
    // becameUnwritable. A further write reports unchanged, because wasWritable is then already
    // false.
    if (wasWritable && controller.bufferedBytes >= controller.freeWindowSpace) return WritabilityChange::becameUnwritable;
    return WritabilityChange::unchanged;
}

WritabilityChange ChildChannelWritabilityManager::outboundWindowIncremented(std::uint32_t count)
{
    auto& controller = watermarkedController_;
    if (count > std::numeric_limits<std::uint32_t>::max() - controller.freeWindowSpace)
        throw WireSSHError::protocolViolation("channel", "Peer incremented flow control window past UInt32.max");
    // Taken before the grant is added. With 10 bytes buffered and a window of 10, a grant of 5
    // gives 10 < 15 and becameWritable; while the connection is unwritable the answer is
    // unchanged, and parentWritabilityChanged reports the flip later.
    const bool hadNoRoom = controller.bufferedBytes >= controller.freeWindowSpace;
    controller.freeWindowSpace += count;
    if (hadNoRoom && controller.isWritable() && parentIsWritable_) return WritabilityChange::becameWritable;
    return WritabilityChange::unchanged;
}

WritabilityChange ChildChannelWritabilityManager::bytesSent(std::uint32_t count)
{
    auto& controller = watermarkedController_;
    WIRESSH_PRECONDITION(count <= controller.bufferedBytes && count <= controller.freeWindowSpace,
                         "sent more bytes than were buffered or granted");
    const bool wasWritable = isWritable();
    // Both sides shrink alike, so their comparison keeps its outcome: 10 of 10 becomes 6 of 6
    // after 4 bytes. New room comes from window grants.
    controller.bufferedBytes -= count;
    controller.freeWindowSpace -= count;
    const bool writable = isWritable();
    if (writable == wasWritable) return WritabilityChange::unchanged;
    return writable ? WritabilityChange::becameWritable : WritabilityChange::becameUnwritable;
}

WritabilityChange ChildChannelWritabilityManager::parentWritabilityChanged(bool writable)
{
    const bool wasWritable = isWritable();
    parentIsWritable_ = writable;
    if (isWritable() == wasWritable) return WritabilityChange::unchanged;
    return isWritable() ? WritabilityChange::becameWritable : WritabilityChange::becameUnwritable;
}

std::string ChildChannelWritabilityManager::description() const
{
    return std::string("ChildChannelWritabilityManager(parentIsWritable: ") + (parentIsWritable_ ? "true" : "false") +
           ", watermarkedController: " + watermarkedController_.description() + ")";
}

} // namespace wiressh
