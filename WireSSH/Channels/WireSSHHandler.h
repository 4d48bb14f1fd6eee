#pragma once

#include "Net/ByteBuffer.h"
#include "Net/ChannelHandler.h"
#include "Net/Future.h"
#include "WireSSH/Channels/GlobalRequest.h"
#include "WireSSH/Channels/SSHChannelMultiplexer.h"
#include "WireSSH/Channels/SSHChannelType.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/SSHMultiplexerDelegate.h"
#include "WireSSH/Wire/SSHConnectionStateMachine.h"
#include "WireSSH/Wire/SSHMultiMessage.h"

#include <deque>
#include <memory>
#include <optional>
#include <variant>

namespace wiressh {

// Turns a byte-stream channel (a TCP connection, or an SSH child channel of another connection) into an SSH
// connection: it feeds what is read to the connection state machine, writes what the machine and the channels
// produce, opens the channels the application asks for once the connection is ready, and carries the
// connection's global requests.
//
// Handlers behind it see the channel-active event (after our identification line is on the wire), the user
// events of the connection (user-authentication success, banner) and errors, never the bytes.
//
// The first error of the connection itself (a bad packet, a protocol violation, a refused host key, a delegate
// that fails) ends the connection: the error is fired down the pipeline first, so whoever records errors keeps
// the real cause, then DISCONNECT is sent when the protocol allows one and the channel is closed. Errors of one
// SSH channel end that channel only.
//
// Backpressure: while the channel below cannot take more, the handler asks it for no more bytes (whatever the
// peer sends then waits in its own TCP window, and with it the replies it would need) and the child channels
// hold their data. What still waits to be sent is bounded: past maximumUnsentBytes() (32 MiB unless set) the
// connection fails with PeerStoppedReadingError.
//
// Create it with std::make_shared; everything else runs on the channel's event loop.
class WireSSHHandler final : public vorel::net::ChannelHandler,
                             public SSHMultiplexerDelegate,
                             public std::enable_shared_from_this<WireSSHHandler> {
public:
    using ChannelPromise = vorel::net::Promise<std::shared_ptr<vorel::net::Channel>>;

    static constexpr std::size_t defaultMaximumUnsentBytes = 32 * 1024 * 1024;

    // What to do with the reply to one global request we sent.
    struct TCPForwardingReply {
        vorel::net::Promise<GlobalRequest::TCPForwardingResponse> promise;
    };
    struct UnknownReply {
        vorel::net::Promise<std::optional<vorel::net::ByteBuffer>> promise;
    };
    using PendingGlobalRequestResponse = std::variant<TCPForwardingReply, UnknownReply>;

    // `inboundChildChannelInitializer` sets up channels the peer opens; without one they are accepted with an
    // empty pipeline.
    WireSSHHandler(SSHConnectionRole role, vorel::net::ByteBufferAllocator allocator = {},
                   std::optional<SSHChildChannelInitializer> inboundChildChannelInitializer = std::nullopt);
    ~WireSSHHandler() override;

    // Asks for a new channel of `type`. It is opened once the connection is ready (at once when it already
    // is); `promise` succeeds with the channel when the peer confirmed it, or fails with why not.
    void createChannel(std::optional<ChannelPromise> promise, SSHChannelType type,
                       std::optional<SSHChildChannelInitializer> initializer = std::nullopt);
    // Sends "tcpip-forward" or "cancel-tcpip-forward" once the connection is active, always asking for a reply;
    // `promise` receives it.
    void sendTCPForwardingRequest(GlobalRequest::TCPForwardingRequest request,
                                  std::optional<vorel::net::Promise<GlobalRequest::TCPForwardingResponse>> promise);

    const SSHConnectionStateMachine& stateMachine() const noexcept { return stateMachine_; }

    // How many unsent bytes the connection tolerates before it gives up on a peer that stopped reading. Set it
    // before the connection starts; tests lower it to trip the bound without queueing 32 MiB.
    std::size_t maximumUnsentBytes() const noexcept { return maximumUnsentBytes_; }
    void setMaximumUnsentBytes(std::size_t bytes) noexcept { maximumUnsentBytes_ = bytes; }

    // Pipeline events.
    void handlerAdded(vorel::net::ChannelHandlerContext& context) override;
    void handlerRemoved(vorel::net::ChannelHandlerContext& context) override;
    void channelActive(vorel::net::ChannelHandlerContext& context) override;
    void channelInactive(vorel::net::ChannelHandlerContext& context) override;
    void channelRead(vorel::net::ChannelHandlerContext& context, std::any message) override;
    void channelReadComplete(vorel::net::ChannelHandlerContext& context) override;
    void channelWritabilityChanged(vorel::net::ChannelHandlerContext& context) override;
    void read(vorel::net::ChannelHandlerContext& context) override;

    // The multiplexer's view of the connection.
    std::shared_ptr<vorel::net::Channel> parentChannel() const override;
    void writeFromChannel(const SSHMessage& message, std::optional<vorel::net::Promise<void>> promise) override;
    void flushFromChannel() override;

private:
    // Lets the tests write a two-message batch, which otherwise only the key exchange produces.
    friend struct WireSSHHandlerTestAccess;

    struct PendingChannelInitialization {
        std::optional<ChannelPromise> promise;
        SSHChannelType type;
        std::optional<SSHChildChannelInitializer> initializer;
    };
    struct PendingGlobalRequest {
        SSHMessage::GlobalRequestMessage message;
        std::optional<PendingGlobalRequestResponse> response;
    };

    SSHExecutor executor() const;
    void writeMessage(const SSHMultiMessage& messages, std::optional<vorel::net::Promise<void>> promise);
    void runChannelActiveSteps();
    void processInboundResult(SSHConnectionStateMachine::StateMachineInboundProcessResult result);
    void handleFutureMessage(const SSHResult<std::optional<SSHMultiMessage>>& result);
    void connectionFailed(std::exception_ptr error);
    void sendDisconnect(const std::exception_ptr& cause);
    void flushNow();
    // Ends the connection when more than maximumUnsentBytes_ wait to be sent; true when it did.
    bool failedOnUnsentBytes();
    void createPendingChannelsIfPossible();
    void failPendingChannelInitializations(const std::exception_ptr& error);

    // Global requests.
    void sendPendingGlobalRequestsIfPossible();
    void sendGlobalRequest(PendingGlobalRequest request);
    void globalRequestWritten(const vorel::net::Result<void>& result, bool wantReply,
                              const std::shared_ptr<std::optional<PendingGlobalRequestResponse>>& slot);
    void handleGlobalRequestResponse(const SSHConnectionStateMachine::StateMachineInboundProcessResult::GlobalRequestResponse& response);
    void handleGlobalRequest(const SSHMessage::GlobalRequestMessage& message);
    void sendGlobalRequestResponse(const SSHResult<GlobalRequest::TCPForwardingResponse>& result, bool wantReply);
    void failPendingGlobalRequests(const std::exception_ptr& error);
    void failPendingGlobalRequestResponses(const std::exception_ptr& error);

    SSHConnectionStateMachine stateMachine_;
    vorel::net::ByteBuffer outboundFrameBuffer_;
    bool pendingWrite_ = false;
    std::shared_ptr<vorel::net::ChannelHandlerContext> context_;
    std::shared_ptr<SSHChannelMultiplexer> multiplexer_;
    bool expectingChannelReadComplete_ = false;
    // A read asked for while the channel below could not take more: passed on once it can.
    bool readHeld_ = false;
    std::size_t maximumUnsentBytes_ = defaultMaximumUnsentBytes;
    std::deque<PendingChannelInitialization> pendingChannelInitializations_;
    std::deque<PendingGlobalRequest> pendingGlobalRequests_;
    // One slot per request sent that asks for a reply, in the order the requests went on the wire, which is
    // the order the peer answers in. A slot is taken as its request is written, not when the write completes:
    // the reply can be read before the write's completion runs. A slot emptied by a failed write still waits
    // for its place in the order.
    std::deque<std::shared_ptr<std::optional<PendingGlobalRequestResponse>>> pendingGlobalRequestResponses_;
    // Set once the handler has left its pipeline, and once the connection has failed (parsing stops then).
    bool removed_ = false;
    bool failed_ = false;
};

} // namespace wiressh
