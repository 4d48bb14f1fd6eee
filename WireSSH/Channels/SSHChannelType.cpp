/*
 * Holds an SSH channel's type as a variant and converts it to and from the type field of a
 * CHANNEL_OPEN message. Ports enter as int and are range-checked by checkedPort() in the
 * constructors and setters, so openMessageType() can later narrow them without loss. The two
 * conversions mirror each other field by field.
 */
#include "WireSSH/Channels/SSHChannelType.h"

#include "WireSSH/Precondition.h"

namespace wiressh {

namespace {
std::uint16_t checkedPort(int port)
{
    // The check must come before the cast, which would wrap silently: 65537 would become port 1
    // and -1 would become 65535.
    WIRESSH_PRECONDITION(port >= 0 && port <= 65535, "TCP port out of range");
    return static_cast<std::uint16_t>(port);
}
} // namespace

SSHChannelType::DirectTCPIP::DirectTCPIP(std::string host, int port, SSHSocketAddress originator)
    : targetHost(std::move(host)), originatorAddress(std::move(originator)), targetPort_(checkedPort(port))
{
}

void SSHChannelType::DirectTCPIP::setTargetPort(int port) { targetPort_ = checkedPort(port); }

SSHChannelType::ForwardedTCPIP::ForwardedTCPIP(std::string host, int port, SSHSocketAddress originator)
    : listeningHost(std::move(host)), originatorAddress(std::move(originator)), listeningPort_(checkedPort(port))
{
}

void SSHChannelType::ForwardedTCPIP::setListeningPort(int port) { listeningPort_ = checkedPort(port); }

SSHChannelType SSHChannelType::fromOpenMessage(const SSHMessage::ChannelOpenMessage::ChannelType& type)
{
    using Open = SSHMessage::ChannelOpenMessage;
    if (std::holds_alternative<Open::Session>(type)) return session();
    if (const auto* direct = std::get_if<Open::DirectTCPIP>(&type))
        return directTCPIP(DirectTCPIP(direct->hostToConnectTo, direct->portToConnectTo, direct->originatorAddress));
    // The last alternative is taken without a test. std::get throws std::bad_variant_access should
    // the variant hold something else.
    const auto& forwarded = std::get<Open::ForwardedTCPIP>(type);
    return forwardedTCPIP(
        ForwardedTCPIP(forwarded.hostListening, forwarded.portListening, forwarded.originatorAddress));
}

SSHMessage::ChannelOpenMessage::ChannelType SSHChannelType::openMessageType() const
{
    using Open = SSHMessage::ChannelOpenMessage;
    if (isSession()) return Open::Session{};
    if (const auto* direct = std::get_if<DirectTCPIP>(&value_))
        return Open::DirectTCPIP{direct->targetHost, static_cast<std::uint16_t>(direct->targetPort()),
                                 direct->originatorAddress};
    const auto& forwarded = std::get<ForwardedTCPIP>(value_);
    // The getter widens the stored 16-bit port to int, so this cast restores the same value.
    return Open::ForwardedTCPIP{forwarded.listeningHost, static_cast<std::uint16_t>(forwarded.listeningPort()),
                                forwarded.originatorAddress};
}

} // namespace wiressh
