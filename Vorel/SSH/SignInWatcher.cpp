/*
 * Empties the stored callback before calling it, so a repeated success event, even one raised
 * during the call, finds nothing to run.
 */
#include "SSH/SignInWatcher.h"

#include "Net/ChannelHandlerContext.h"
#include "WireSSH/Wire/SSHConnectionEvents.h"

namespace vorel {

void SignInWatcher::userInboundEventTriggered(net::ChannelHandlerContext& context, std::any event)
{
    if (std::any_cast<wiressh::UserAuthSuccessEvent>(&event) && onSignedIn_) {
        auto signedIn = std::move(onSignedIn_);
        onSignedIn_ = nullptr;
        signedIn();
    }
    context.fireUserInboundEventTriggered(std::move(event));
}

} // namespace vorel
