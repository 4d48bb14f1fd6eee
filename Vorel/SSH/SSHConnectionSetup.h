#pragma once

#include "Net/ClientBootstrap.h"
#include "SSH/SSHConnectParams.h"
#include "SSH/UserAuthDelegate.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/WireSSHHandler.h"

#include <functional>
#include <memory>

namespace vorel {

class HostKeyStore;

// The parts of an SSH connection that the terminal's service and the file
// manager's client set up alike: the transport-protection schemes offered,
// the client configuration with its host-key trust, the sign-in watcher that
// keeps an accepted password, and the TCP bootstrap.
class SSHConnectionSetup {
public:
    // The library's own schemes first, then the AES-CTR ones, so every server
    // one connection reaches, the other reaches too.
    static const wiressh::WireSSHTransportProtectionSchemes& transportProtectionSchemes();

    // Signs in as `auth` says and trusts host keys through `hostKeys`.
    static wiressh::SSHClientConfiguration clientConfiguration(std::shared_ptr<UserAuthDelegate> auth,
        const std::string& host, int port, HostKeyStore& hostKeys);

    // The SSH handler of a client connection. Channels the server opens are
    // refused: the application serves none, and refusing them keeps a server
    // that opens them in a loop from growing our memory.
    static std::shared_ptr<wiressh::WireSSHHandler> clientHandler(wiressh::SSHClientConfiguration configuration,
        net::ByteBufferAllocator allocator = {});

    // What to run once the server accepted the sign-in: only a typed password
    // the server has accepted is kept for other connections. Empty when the
    // connection does not cache passwords.
    static std::function<void()> cacheAcceptedPassword(const SSHConnectParams& params,
        std::shared_ptr<UserAuthDelegate> auth);

    // A TCP bootstrap on `loop` that hands every new channel to `addHandlers`.
    // With keepAlive the socket probes an idle peer (interactive sessions).
    static net::ClientBootstrap bootstrap(std::shared_ptr<net::EventLoop> loop,
        std::function<void(net::Channel&)> addHandlers, bool keepAlive);
};

} // namespace vorel
