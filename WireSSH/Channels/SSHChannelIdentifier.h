#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace wiressh {

// One channel as both sides number it: peers address messages to us with the local id, we address them with
// the peer's.
struct SSHChannelIdentifier {
    std::uint32_t localChannelID = 0;
    std::uint32_t peerChannelID = 0;

    std::string description() const
    {
        return "SSHChannelIdentifier(local: " + std::to_string(localChannelID) + ", peer: " +
               std::to_string(peerChannelID) + ")";
    }

    friend bool operator==(const SSHChannelIdentifier&, const SSHChannelIdentifier&) = default;
};

} // namespace wiressh

template <>
struct std::hash<wiressh::SSHChannelIdentifier> {
    std::size_t operator()(const wiressh::SSHChannelIdentifier& id) const noexcept
    {
        return std::hash<std::uint64_t>{}((std::uint64_t(id.localChannelID) << 32) | id.peerChannelID);
    }
};
