#pragma once

#include "WireSSH/Wire/SSHPromise.h"

#include <optional>
#include <string>
#include <variant>

namespace wiressh {

class WireSSHHandler;

// The public global-request types.
namespace GlobalRequest {

struct TCPForwardingRequest {
    struct Listen {
        std::string host;
        int port = 0;
        friend bool operator==(const Listen&, const Listen&) = default;
    };
    struct Cancel {
        std::string host;
        int port = 0;
        friend bool operator==(const Cancel&, const Cancel&) = default;
    };
    std::variant<Listen, Cancel> value;
    friend bool operator==(const TCPForwardingRequest&, const TCPForwardingRequest&) = default;
};

struct TCPForwardingResponse {
    std::optional<int> boundPort;
    friend bool operator==(const TCPForwardingResponse&, const TCPForwardingResponse&) = default;
};

} // namespace GlobalRequest

// Decides on TCP-forwarding global requests from the peer; success accepts
// (with the bound port when one was chosen), failure refuses.
class GlobalRequestDelegate {
public:
    virtual ~GlobalRequestDelegate() = default;
    virtual void tcpForwardingRequest(const GlobalRequest::TCPForwardingRequest& request, WireSSHHandler* handler,
                                      SSHPromise<GlobalRequest::TCPForwardingResponse> promise) = 0;
};

// Refuses every forwarding request with unsupportedGlobalRequest.
class DefaultGlobalRequestDelegate final : public GlobalRequestDelegate {
public:
    void tcpForwardingRequest(const GlobalRequest::TCPForwardingRequest& request, WireSSHHandler* handler,
                              SSHPromise<GlobalRequest::TCPForwardingResponse> promise) override;
};

} // namespace wiressh
