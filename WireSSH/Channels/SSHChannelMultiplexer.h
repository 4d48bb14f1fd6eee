#pragma once

#include "Net/ByteBuffer.h"
#include "Net/Future.h"
#include "WireSSH/Channels/SSHChannelType.h"
#include "WireSSH/Channels/SSHMultiplexerDelegate.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorel::net {
class Channel;
}

namespace wiressh {

class SSHChildChannel;

// Sets a new child channel up (adds its handlers) before it is opened or confirmed; a failed future refuses
// the channel.
using SSHChildChannelInitializer =
    std::function<vorel::net::Future<void>(const std::shared_ptr<vorel::net::Channel>&, const SSHChannelType&)>;

// The child channels of one SSH connection: numbers the channels this side opens, makes a child channel for
// each one the peer opens, routes every inbound channel message to its channel and passes the connection's
// read-complete, inactive and removal on to the children. Runs on the connection's event loop.
class SSHChannelMultiplexer : public std::enable_shared_from_this<SSHChannelMultiplexer> {
public:
    static constexpr std::uint32_t targetWindowSize = 1u << 24;
    static constexpr std::uint32_t largestChannelID = 2147483647;

    // `delegate` is the owner and outlives the multiplexer's use of it: it clears itself (parentHandlerRemoved)
    // before it goes.
    SSHChannelMultiplexer(SSHMultiplexerDelegate* delegate, vorel::net::ByteBufferAllocator allocator,
                          std::optional<SSHChildChannelInitializer> childChannelInitializer);

    // One channel message (90 to 100) from the connection. Throws for a message no channel can take.
    void receiveMessage(const SSHMessage& message);
    // A new channel in state idle, registered under the next local id.
    std::shared_ptr<SSHChildChannel> createChildChannel(std::optional<SSHChildChannelInitializer> initializer);

    void childChannelClosed(std::uint32_t localChannelID);
    void childChannelErrored(std::uint32_t localChannelID, bool expectClose);
    void flushFromChildChannel();

    void parentChannelReadComplete();
    void parentChannelInactive();
    void parentChannelWritabilityChanged(bool writable);
    void parentHandlerRemoved();

    SSHMultiplexerDelegate* delegate() const noexcept { return delegate_; }
    std::size_t channelCount() const noexcept { return channels_.size(); }
    std::uint32_t nextChannelID() const noexcept { return nextChannelID_; }
    // For tests that check numbering: the next id to hand out.
    void setNextChannelIDForTesting(std::uint32_t id) { nextChannelID_ = id; }

private:
    std::shared_ptr<SSHChildChannel> channelForID(std::uint32_t localChannelID) const;
    std::vector<std::shared_ptr<SSHChildChannel>> snapshot() const;
    bool takeErroredID(std::uint32_t localChannelID);
    void refuseLateConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& confirmation);

    std::unordered_map<std::uint32_t, std::shared_ptr<SSHChildChannel>> channels_;
    std::vector<std::uint32_t> erroredChannels_;
    SSHMultiplexerDelegate* delegate_;
    std::uint32_t nextChannelID_ = 0;
    vorel::net::ByteBufferAllocator allocator_;
    std::optional<SSHChildChannelInitializer> childChannelInitializer_;
    bool canCreateNewChannels_ = true;
};

} // namespace wiressh
