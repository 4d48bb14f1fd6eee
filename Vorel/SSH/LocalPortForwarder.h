#pragma once

#include "Net/Channel.h"
#include "Net/EventLoop.h"
#include "Net/Future.h"

#include <memory>
#include <string>

namespace wiressh {
class WireSSHHandler;
}

namespace vorel {

// Local port forwarding: a listener on 127.0.0.1 whose every accepted socket
// is relayed to a target through a "direct-tcpip" channel of an established
// SSH connection. Each direction reads its next chunk only once the other
// side has taken the last one, so a fast sender cannot fill memory, and an
// end of input on one side becomes an end of output on the other. A target
// the server cannot reach closes the local socket.
class LocalPortForwarder {
public:
    // Binds 127.0.0.1:localPort on `loop` (the connection's loop); the future
    // gives the listening channel or the bind error.
    static net::Future<std::shared_ptr<net::Channel>> listen(const std::shared_ptr<net::EventLoop>& loop,
                                                             std::weak_ptr<wiressh::WireSSHHandler> connection,
                                                             int localPort, std::string targetHost, int targetPort);
};

} // namespace vorel
