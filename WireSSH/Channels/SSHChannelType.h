#pragma once

#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/SSHSocketAddress.h"

#include <cstdint>
#include <string>
#include <variant>

namespace wiressh {

// What a channel is for: an interactive session, a direct TCP/IP tunnel (local port forwarding) or a
// forwarded TCP/IP channel (remote port forwarding).
class SSHChannelType {
public:
    struct Session {
        friend bool operator==(const Session&, const Session&) = default;
    };

    // The peer is to connect to targetHost:targetPort on behalf of originatorAddress.
    class DirectTCPIP {
    public:
        // The port must lie in 0...65535.
        DirectTCPIP(std::string targetHost, int targetPort, SSHSocketAddress originatorAddress);
        std::string targetHost;
        SSHSocketAddress originatorAddress;
        int targetPort() const noexcept { return targetPort_; }
        void setTargetPort(int port);
        friend bool operator==(const DirectTCPIP&, const DirectTCPIP&) = default;

    private:
        std::uint16_t targetPort_;
    };

    // A connection reached listeningHost:listeningPort, which was listened on for us.
    class ForwardedTCPIP {
    public:
        ForwardedTCPIP(std::string listeningHost, int listeningPort, SSHSocketAddress originatorAddress);
        std::string listeningHost;
        SSHSocketAddress originatorAddress;
        int listeningPort() const noexcept { return listeningPort_; }
        void setListeningPort(int port);
        friend bool operator==(const ForwardedTCPIP&, const ForwardedTCPIP&) = default;

    private:
        std::uint16_t listeningPort_;
    };

    static SSHChannelType session() { return SSHChannelType(Session{}); }
    static SSHChannelType directTCPIP(DirectTCPIP value) { return SSHChannelType(std::move(value)); }
    static SSHChannelType forwardedTCPIP(ForwardedTCPIP value) { return SSHChannelType(std::move(value)); }

    // The type named in a peer's CHANNEL_OPEN.
    static SSHChannelType fromOpenMessage(const SSHMessage::ChannelOpenMessage::ChannelType& type);
    // The channel-open type carried in our CHANNEL_OPEN.
    SSHMessage::ChannelOpenMessage::ChannelType openMessageType() const;

    const std::variant<Session, DirectTCPIP, ForwardedTCPIP>& value() const noexcept { return value_; }
    bool isSession() const noexcept { return std::holds_alternative<Session>(value_); }

    friend bool operator==(const SSHChannelType&, const SSHChannelType&) = default;

private:
    template <class T>
    explicit SSHChannelType(T value) : value_(std::move(value)) {}
    std::variant<Session, DirectTCPIP, ForwardedTCPIP> value_;
};

} // namespace wiressh
