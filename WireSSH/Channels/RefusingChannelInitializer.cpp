/*
 * Makes an initializer that holds no state and refuses each channel by returning an already failed
 * future from that channel's own event loop.
 */
#include "WireSSH/Channels/RefusingChannelInitializer.h"

#include "Net/Channel.h"
#include "WireSSH/WireSSHError.h"

namespace wiressh {

SSHChildChannelInitializer refusingChannelInitializer()
{
    return [](const std::shared_ptr<vorel::net::Channel>& channel, const SSHChannelType&) {
        return channel->eventLoop()->makeFailedFuture<void>(std::make_exception_ptr(
            WireSSHError::channelSetupRejected(2, "channels opened by the server are not accepted")));
    };
}

} // namespace wiressh
