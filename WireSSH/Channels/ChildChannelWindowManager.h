#pragma once

#include <cstdint>
#include <optional>

namespace wiressh {

// The inbound window of one channel: how much the peer may still send, and how much of what it sent still
// waits in the channel for the application. Credit is re-granted only for bytes the application consumed, and
// only once at least half of the target window has been used up, so a slow reader holds the peer back.
class ChildChannelWindowManager {
public:
    static constexpr std::uint32_t defaultTargetWindowSize = 1u << 24;

    // The amount of one window adjust to send.
    struct Increment {
        std::uint32_t rawValue = 0;
        friend bool operator==(const Increment&, const Increment&) = default;
    };

    explicit ChildChannelWindowManager(std::uint32_t targetWindowSize = defaultTargetWindowSize);

    std::uint32_t targetWindowSize() const noexcept { return targetWindowSize_; }
    std::uint32_t bufferedBytes() const noexcept { return bufferedBytes_; }
    std::uint32_t currentWindowSize() const noexcept { return currentWindowSize_; }

    // The peer sent `count` data bytes. Throws WireSSHError flowControlViolation when that exceeds the window.
    void receivedData(std::uint32_t count);
    // `count` buffered bytes were delivered; answers the window adjust to send, if one is due now.
    std::optional<Increment> unbufferBytes(std::uint32_t count);

private:
    std::uint32_t targetWindowSize_;
    std::uint32_t bufferedBytes_ = 0;
    std::uint32_t currentWindowSize_;
};

} // namespace wiressh
