#pragma once

#include "Net/ChannelOption.h"
#include "WireSSH/Channels/SSHChannelType.h"

#include <cstdint>
#include <optional>

namespace wiressh {

// Channel options only SSH child channels answer (read-only).
namespace SSHChildChannelOptions {
// The number this side gave the channel.
inline constexpr vorel::net::ChannelOption<std::uint32_t> localChannelIdentifier{"SSHChildChannel.localChannelIdentifier"};
// The number the peer gave the channel; empty until the peer opened or confirmed it.
inline constexpr vorel::net::ChannelOption<std::optional<std::uint32_t>> remoteChannelIdentifier{
    "SSHChildChannel.remoteChannelIdentifier"};
inline constexpr vorel::net::ChannelOption<SSHChannelType> sshChannelType{"SSHChildChannel.sshChannelType"};
// The largest data message the peer accepts.
inline constexpr vorel::net::ChannelOption<std::uint32_t> peerMaximumMessageLength{
    "SSHChildChannel.peerMaximumMessageLength"};
} // namespace SSHChildChannelOptions

} // namespace wiressh
