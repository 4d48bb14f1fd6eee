#pragma once

#include "WireSSH/Channels/OutboundFlowController.h"

#include <cstdint>
#include <string>

namespace wiressh {

// Outbound window plus the connection's writability (read when the channel was made, then followed): a channel
// is writable while its unsent bytes are fewer than the peer's remaining window and the connection can take
// more.
class ChildChannelWritabilityManager {
public:
    explicit ChildChannelWritabilityManager(bool parentIsWritable = true) : parentIsWritable_(parentIsWritable) {}

    bool isWritable() const noexcept { return watermarkedController_.isWritable() && parentIsWritable_; }
    const OutboundFlowController& watermarkedController() const noexcept { return watermarkedController_; }
    bool parentIsWritable() const noexcept { return parentIsWritable_; }

    // The application wrote `count` bytes.
    WritabilityChange bufferWrite(std::uint64_t count);
    // The peer granted `count` bytes (initial window or window adjust). Throws a "channel" protocol violation
    // when the window would pass 2^32 - 1; nothing changes then.
    WritabilityChange outboundWindowIncremented(std::uint32_t count);
    // `count` buffered bytes were handed on for sending.
    WritabilityChange bytesSent(std::uint32_t count);
    // The connection became writable or unwritable.
    WritabilityChange parentWritabilityChanged(bool writable);

    std::string description() const;

    friend bool operator==(const ChildChannelWritabilityManager&, const ChildChannelWritabilityManager&) = default;

private:
    OutboundFlowController watermarkedController_;
    bool parentIsWritable_;
};

} // namespace wiressh
