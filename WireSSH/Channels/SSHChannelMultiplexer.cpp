/*
 * Routes channel messages by local id: a peer's open makes a new child, and other messages go to
 * the live child with that id. Ids of channels that failed here while the peer's close was still
 * expected are kept in a separate list, and their messages are absorbed; an id found in neither
 * place is a protocol violation. Children report their end through childChannelClosed or
 * childChannelErrored, which keeps the table and the list in step.
 */
#include "WireSSH/Channels/SSHChannelMultiplexer.h"

#include "WireSSH/Channels/SSHChildChannel.h"
#include "WireSSH/WireSSHError.h"

#include <algorithm>
#include <string>

namespace wiressh {

namespace {

// The recipient channel of a channel message other than CHANNEL_OPEN; nothing for any other message.
std::optional<std::uint32_t> recipientChannel(const SSHMessage& message)
{
    return std::visit(
        [](const auto& m) -> std::optional<std::uint32_t> {
            // Decided at compile time for each message type by whether it has this member, so a
            // new type with a recipientChannel is routed without a change here.
            if constexpr (requires { m.recipientChannel; }) return m.recipientChannel;
            else return std::nullopt;
        },
        message.value);
}

} // namespace

SSHChannelMultiplexer::SSHChannelMultiplexer(SSHMultiplexerDelegate* delegate,
                                             vorel::net::ByteBufferAllocator allocator,
                                             std::optional<SSHChildChannelInitializer> childChannelInitializer)
    : delegate_(delegate), allocator_(allocator), childChannelInitializer_(std::move(childChannelInitializer))
{
    channels_.reserve(8);
}

void SSHChannelMultiplexer::receiveMessage(const SSHMessage& message)
{
    if (message.is<SSHMessage::ChannelOpenMessage>()) {
        // The child is already in the table when it handles the open, so a lookup of its id made
        // meanwhile finds it.
        auto child = createChildChannel(childChannelInitializer_);
        child->receiveInboundMessage(message);
        return;
    }
    const auto recipient = recipientChannel(message);
    if (!recipient) return; // not a channel message
    // This shared_ptr keeps the child alive through the call even if handling the message makes it
    // close and drop out of the table.
    if (auto child = channelForID(*recipient)) {
        child->receiveInboundMessage(message);
        return;
    }
    if (std::find(erroredChannels_.begin(), erroredChannels_.end(), *recipient) != erroredChannels_.end()) {
        // Messages the peer sent before it learned of the failure are dropped. Its close ends the
        // wait, and after that the id is unknown again.
        if (message.is<SSHMessage::ChannelCloseMessage>()) takeErroredID(*recipient);
        if (const auto* confirmation = message.getIf<SSHMessage::ChannelOpenConfirmationMessage>())
            refuseLateConfirmation(*confirmation);
        return;
    }
    throw WireSSHError::protocolViolation("channel",
                                          "Unexpected request with local channel id " + std::to_string(*recipient));
}

// A channel that failed while its open was still unanswered had no peer id to close; now the peer has one,
// so close it there too instead of leaving it open on the server for the life of the connection. Its id stays
// listed until the peer's CHANNEL_CLOSE answers.
void SSHChannelMultiplexer::refuseLateConfirmation(const SSHMessage::ChannelOpenConfirmationMessage& confirmation)
{
    if (!delegate_) return;
    // Addressed with senderChannel, the peer's own number for the channel, not with our local id.
    delegate_->writeFromChannel(SSHMessage::ChannelCloseMessage{confirmation.senderChannel}, std::nullopt);
    delegate_->flushFromChannel();
}

std::shared_ptr<SSHChildChannel>
SSHChannelMultiplexer::createChildChannel(std::optional<SSHChildChannelInitializer> initializer)
{
    // After parentHandlerRemoved there is no delegate, so the first error is thrown. When only the
    // connection has gone inactive, the parent may still exist and the flag check gives
    // tcpShutdown instead.
    auto parent = delegate_ ? delegate_->parentChannel() : nullptr;
    if (!parent) throw WireSSHError::protocolViolation("channel", "Opening new channel after channel shutdown");
    if (!canCreateNewChannels_) throw WireSSHError(WireSSHError::ErrorType::tcpShutdown);

    const std::uint32_t id = nextChannelID_;
    // Ids run from 0 to 2147483647 and then start again at 0. The counter moves before the child
    // is made, so a throw from create uses the id up.
    nextChannelID_ = id >= largestChannelID ? 0 : id + 1;

    // The child gets a weak reference, so the table's ownership of it makes no cycle. The
    // multiplexer must itself be held by a shared_ptr, or this reference is empty.
    auto child = SSHChildChannel::create(allocator_, std::move(parent), weak_from_this(), std::move(initializer), id,
                                         targetWindowSize, 0);
    channels_[id] = child;
    return child;
}

std::shared_ptr<SSHChildChannel> SSHChannelMultiplexer::channelForID(std::uint32_t localChannelID) const
{
    const auto found = channels_.find(localChannelID);
    return found == channels_.end() ? nullptr : found->second;
}

bool SSHChannelMultiplexer::takeErroredID(std::uint32_t localChannelID)
{
    const auto found = std::find(erroredChannels_.begin(), erroredChannels_.end(), localChannelID);
    if (found == erroredChannels_.end()) return false;
    erroredChannels_.erase(found);
    return true;
}

void SSHChannelMultiplexer::childChannelClosed(std::uint32_t localChannelID) { channels_.erase(localChannelID); }

void SSHChannelMultiplexer::childChannelErrored(std::uint32_t localChannelID, bool expectClose)
{
    // This may release the last reference to the child. With expectClose the id moves to the
    // errored list; without it, a later message for the id throws.
    channels_.erase(localChannelID);
    if (expectClose) erroredChannels_.push_back(localChannelID);
}

void SSHChannelMultiplexer::flushFromChildChannel()
{
    if (delegate_) delegate_->flushFromChannel();
}

// Children may open or close channels from inside the events they fire, so walk a copy of the table.
std::vector<std::shared_ptr<SSHChildChannel>> SSHChannelMultiplexer::snapshot() const
{
    std::vector<std::shared_ptr<SSHChildChannel>> children;
    children.reserve(channels_.size());
    for (const auto& [id, child] : channels_) children.push_back(child);
    return children;
}

void SSHChannelMultiplexer::parentChannelReadComplete()
{
    // A child closed by an earlier one in this loop is still called, since the copy keeps it
    // alive.
    for (const auto& child : snapshot()) {
        child->deliverReadsIfRequested();
        child->deliverMessagesToMultiplexer();
    }
}

void SSHChannelMultiplexer::parentChannelWritabilityChanged(bool writable)
{
    for (const auto& child : snapshot()) child->parentWritabilityChanged(writable);
}

void SSHChannelMultiplexer::parentChannelInactive()
{
    // Set before the children are told, so a handler that reacts to the loss by opening another
    // channel is refused.
    canCreateNewChannels_ = false;
    for (const auto& child : snapshot()) child->connectionLost();
}

void SSHChannelMultiplexer::parentHandlerRemoved()
{
    // From here on flushes and late confirmations are quietly ignored. Resetting the initializer
    // also releases whatever its closure captured.
    delegate_ = nullptr;
    childChannelInitializer_.reset();
    canCreateNewChannels_ = false;
}

} // namespace wiressh
