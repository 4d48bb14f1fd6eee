#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wiressh {

// What a change of outbound bookkeeping did to a channel's writability.
enum class WritabilityChange { becameWritable, becameUnwritable, unchanged };

// The outbound window of one channel: how many bytes the peer still lets us send, against how many the
// application wrote and we have not sent yet.
struct OutboundFlowController {
    std::uint32_t freeWindowSpace = 0;
    std::uint64_t bufferedBytes = 0;

    bool isWritable() const noexcept { return bufferedBytes < freeWindowSpace; }
    std::string description() const;

    friend bool operator==(const OutboundFlowController&, const OutboundFlowController&) = default;
};

} // namespace wiressh
