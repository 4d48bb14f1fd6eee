/*
 * Assembles the pieces of a client SSH connection: cipher schemes, configuration, protocol
 * handler, sign-in callback and TCP bootstrap. Each function stands alone and keeps no connection
 * state; the scheme list is the one value shared between calls. A caller makes the configuration
 * first, turns it into a handler, and adds that handler from the function given to the bootstrap.
 */
#include "SSH/SSHConnectionSetup.h"

#include "Net/Channel.h"
#include "Net/ChannelOption.h"
#include "Net/EventLoop.h"
#include "SSH/AESCTRTransportProtection.h"
#include "SSH/PasswordCache.h"
#include "SSH/VorelHostKeyDelegate.h"
#include "WireSSH/Channels/RefusingChannelInitializer.h"

namespace vorel {

const wiressh::WireSSHTransportProtectionSchemes& SSHConnectionSetup::transportProtectionSchemes()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid for
    // the rest of the program.
    static const wiressh::WireSSHTransportProtectionSchemes schemes = [] {
        auto list = wiressh::Constants::bundledTransportProtectionSchemes();
        for (const auto& scheme : legacyTransportProtections()) list.push_back(scheme);
        return list;
    }();
    return schemes;
}

wiressh::SSHClientConfiguration SSHConnectionSetup::clientConfiguration(std::shared_ptr<UserAuthDelegate> auth,
    const std::string& host, int port, HostKeyStore& hostKeys)
{
    // The host-key delegate gets the host and port passed in, so a jump host and the target behind
    // it are each judged under their own address.
    return wiressh::SSHClientConfiguration(std::move(auth), std::make_shared<VorelHostKeyDelegate>(host, port, hostKeys),
        nullptr, transportProtectionSchemes());
}

std::shared_ptr<wiressh::WireSSHHandler> SSHConnectionSetup::clientHandler(
    wiressh::SSHClientConfiguration configuration, net::ByteBufferAllocator allocator)
{
    return std::make_shared<wiressh::WireSSHHandler>(wiressh::SSHConnectionRole::client(std::move(configuration)),
        std::move(allocator), wiressh::refusingChannelInitializer());
}

std::function<void()> SSHConnectionSetup::cacheAcceptedPassword(const SSHConnectParams& params,
    std::shared_ptr<UserAuthDelegate> auth)
{
    // The empty function tells the caller to add no sign-in watcher.
    if (!params.cachePassword) return {};
    // The cache key is fixed now, but the password is read when the callback runs, since it may be
    // typed long after this call.
    return [auth = std::move(auth), key = params.passwordCacheKey()] {
        if (auto typed = auth->lastOfferedTypedPassword(); typed && !typed->empty())
            PasswordCache::shared().store(key, *typed);
    };
}

net::ClientBootstrap SSHConnectionSetup::bootstrap(std::shared_ptr<net::EventLoop> loop,
    std::function<void(net::Channel&)> addHandlers, bool keepAlive)
{
    net::ClientBootstrap bootstrap(std::move(loop));
    bootstrap.channelOption(net::ChannelOptions::tcpNoDelay, true);
    if (keepAlive) {
        bootstrap.channelOption(net::ChannelOptions::keepAlive, true)
            .channelOption(net::ChannelOptions::keepAliveIdle, std::chrono::seconds(60));
    }
    bootstrap.channelInitializer([addHandlers = std::move(addHandlers)](const std::shared_ptr<net::Channel>& channel) {
        addHandlers(*channel);
        return channel->eventLoop()->makeSucceededFuture();
    });
    return bootstrap;
}

} // namespace vorel
