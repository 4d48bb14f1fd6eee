#pragma once

#include "Net/Channel.h"
#include "Net/Future.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <memory>
#include <optional>

namespace wiressh {

// How the channel multiplexer and its child channels reach the connection (the pipeline handler).
class SSHMultiplexerDelegate {
public:
    virtual ~SSHMultiplexerDelegate() = default;
    // The connection's channel, or null once the handler has left its pipeline.
    virtual std::shared_ptr<vorel::net::Channel> parentChannel() const = 0;
    // Serializes and writes one channel message; the promise completes when it has been written.
    virtual void writeFromChannel(const SSHMessage& message, std::optional<vorel::net::Promise<void>> promise) = 0;
    virtual void flushFromChannel() = 0;
};

} // namespace wiressh
