#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/UserAuthenticationStateMachine.h"
#include "WireSSH/KeyExchange/SSHKeyExchangeStateMachine.h"
#include "WireSSH/Wire/SSHConnectionEvents.h"
#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/SSHMultiMessage.h"
#include "WireSSH/Wire/SSHPacketParser.h"
#include "WireSSH/Wire/SSHPacketSerializer.h"
#include "WireSSH/Wire/SSHPromise.h"

#include <any>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wiressh {

// Called once when a held message's bytes are written (null) or can no longer
// be (the error).
using SSHWriteCompletion = std::function<void(std::exception_ptr)>;

// The protocol state of one SSH connection, from the identification exchange
// through key exchanges and user authentication to channel traffic, for
// either role. A plain value driven by the pipeline handler on the
// connection's thread; it does no I/O.
class SSHConnectionStateMachine {
public:
    static constexpr const char* identificationLine = "SSH-2.0-WireSSHKit_1.0";

    enum class State {
        idle,
        sentVersion,
        keyExchange,
        sentNewKeys,
        receivedNewKeys,
        userAuthentication,
        active,
        receivedKexInitWhenActive,
        sentKexInitWhenActive,
        rekeying,
        rekeyingSentNewKeysState,
        rekeyingReceivedNewKeysState,
        receivedDisconnect,
        sentDisconnect,
    };

    // What the handler does after one inbound step.
    struct StateMachineInboundProcessResult {
        struct EmitMessage { SSHMultiMessage message; };
        struct PossibleFutureMessage { SSHFuture<std::optional<SSHMultiMessage>> future; };
        struct ForwardToMultiplexer { SSHMessage message; };
        struct GlobalRequestResponse {
            struct Success { SSHMessage::RequestSuccessMessage message; };
            struct Failure { };
            std::variant<Success, Failure> value;
        };
        struct GlobalRequest { SSHMessage::GlobalRequestMessage message; };
        struct Event { std::any value; };
        struct Disconnect { };
        struct NoMessage { };

        std::variant<EmitMessage, PossibleFutureMessage, ForwardToMultiplexer, GlobalRequestResponse, GlobalRequest,
                     Event, Disconnect, NoMessage>
            value;
    };

    // What became of one outbound message.
    struct OutboundResult {
        // The message waits for our NEWKEYS of a re-exchange the peer started;
        // its completion is called when its bytes are written or fail.
        bool held = false;
        // Held messages written into this buffer right behind our NEWKEYS:
        // call each once this buffer has been written (or failed).
        std::vector<SSHWriteCompletion> releasedCompletions;
    };

    explicit SSHConnectionStateMachine(SSHConnectionRole role);

    // Our identification, in `idle` only.
    std::optional<SSHMultiMessage> start() const;
    void bufferInboundData(const ByteBuffer& bytes);
    // Takes over bytes the caller gives up (a socket read) without copying them.
    void bufferInboundData(ByteBuffer&& bytes);
    // One inbound step; nothing when no complete packet is buffered or the
    // connection is disconnected.
    std::optional<StateMachineInboundProcessResult> processInboundMessage(const SSHExecutor& executor);
    // Checks, records and serializes one outbound message into `buffer`. On a
    // refusal or error nothing is appended and the state is unchanged.
    OutboundResult processOutboundMessage(const SSHMessage& message, ByteBuffer& buffer, const SSHExecutor& executor,
                                          SSHWriteCompletion completion = {});
    // Fails every held message, for a connection that ends.
    void failHeldMessages(std::exception_ptr error);

    const SSHConnectionRole& role() const noexcept { return role_; }
    State state() const noexcept { return state_; }
    const std::optional<ByteBuffer>& sessionIdentifier() const noexcept { return sessionIdentifier_; }
    const std::string& remoteVersion() const noexcept { return remoteVersion_; }
    bool strictKeyExchange() const noexcept { return strictKeyExchange_; }
    const std::optional<SSHPacketParser>& parser() const noexcept { return parser_; }
    const SSHPacketSerializer& serializer() const noexcept { return serializer_; }
    const std::optional<SSHKeyExchangeStateMachine>& keyExchangeStateMachine() const noexcept { return keyExchange_; }
    const std::optional<UserAuthenticationStateMachine>& userAuthStateMachine() const noexcept { return userAuth_; }
    std::size_t heldMessageCount() const noexcept { return held_.size(); }

    // Checks the peer's identification text; throws when it has none.
    static void validateVersion(const std::string& text, bool isServer);
    static bool isSupportedVersionLine(const std::string& line);

private:
    using Result = StateMachineInboundProcessResult;
    struct HeldMessage {
        SSHMessage message;
        SSHWriteCompletion completion;
    };

    ByteBuffer exchangeHashInput() const;
    Result receiveVersion(const SSHMessage& message, const SSHExecutor& executor);
    Result receiveKeyExchangeMessage(const SSHMessage& message, State afterNewKeys, const SSHExecutor& executor);
    Result receiveUserAuthMessage(const SSHMessage& message);
    Result receiveConnectionMessage(const SSHMessage& message);
    Result startReExchange(const SSHMessage& message, const SSHExecutor& executor);
    void enterNewKeysState(State state, const SSHExecutor& executor);
    void enterDisconnected(State state);

    OutboundResult writeOutbound(const SSHMessage& message, ByteBuffer& buffer, const SSHExecutor& executor,
                                 SSHWriteCompletion& completion);
    void writeKeyExchangeStep(const SSHMessage& message, ByteBuffer& buffer);
    OutboundResult writeOurNewKeys(ByteBuffer& buffer, const SSHExecutor& executor);
    void writeUserAuthMessage(const SSHMessage& message, ByteBuffer& buffer);

    State state_ = State::idle;
    SSHConnectionRole role_;
    SSHPacketSerializer serializer_;
    std::optional<SSHPacketParser> parser_;
    std::string remoteVersion_;
    std::optional<ByteBuffer> sessionIdentifier_;
    std::optional<SSHKeyExchangeStateMachine> keyExchange_;
    std::optional<UserAuthenticationStateMachine> userAuth_;
    bool strictKeyExchange_ = false;
    std::vector<HeldMessage> held_;
};

} // namespace wiressh
