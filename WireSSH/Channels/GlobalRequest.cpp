/*
 * Supplies the fallback answer to TCP-forwarding requests: the promise fails before the call
 * returns, and neither the request nor the handler is looked at.
 */
#include "WireSSH/Channels/GlobalRequest.h"

#include "WireSSH/WireSSHError.h"

namespace wiressh {

void DefaultGlobalRequestDelegate::tcpForwardingRequest(const GlobalRequest::TCPForwardingRequest&, WireSSHHandler*,
                                                        SSHPromise<GlobalRequest::TCPForwardingResponse> promise)
{
    promise.fail(WireSSHError(WireSSHError::ErrorType::unsupportedGlobalRequest));
}

} // namespace wiressh
