#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

namespace vorel::net {

// A typed channel option key. Keys compare by name; a channel answers the names it knows and reports
// ChannelError::operationUnsupported for the rest. Other layers define their own keys the same way.
template <class V>
struct ChannelOption {
    using Value = V;
    std::string_view name;
};

// The outbound byte counts between which a channel's writability flips: it turns unwritable when more than
// `high` bytes wait to be written and writable again once they fall below `low`.
struct WriteBufferWaterMark {
    std::size_t low = 32 * 1024;
    std::size_t high = 64 * 1024;
    friend bool operator==(const WriteBufferWaterMark&, const WriteBufferWaterMark&) = default;
};

namespace ChannelOptions {
// Read again by itself after every delivery (true), or only when the pipeline asks (false).
inline constexpr ChannelOption<bool> autoRead{"autoRead"};
// Pass the peer's half-close on as ChannelEvent::inputClosed (true), or close the channel (false).
inline constexpr ChannelOption<bool> allowRemoteHalfClosure{"allowRemoteHalfClosure"};
inline constexpr ChannelOption<WriteBufferWaterMark> writeBufferWaterMark{"writeBufferWaterMark"};
inline constexpr ChannelOption<bool> tcpNoDelay{"tcpNoDelay"};
inline constexpr ChannelOption<bool> keepAlive{"keepAlive"};
inline constexpr ChannelOption<bool> reuseAddress{"reuseAddress"};
// Idle time before the first keepalive probe (TCP_KEEPIDLE), in whole seconds.
inline constexpr ChannelOption<std::chrono::seconds> keepAliveIdle{"keepAliveIdle"};
} // namespace ChannelOptions

} // namespace vorel::net
