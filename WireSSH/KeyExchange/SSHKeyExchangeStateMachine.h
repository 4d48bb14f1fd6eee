#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/KeyExchange/EllipticCurveKeyExchange.h"
#include "WireSSH/KeyExchange/KeyExchangeResult.h"
#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/SSHMultiMessage.h"
#include "WireSSH/Wire/SSHPromise.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace wiressh {

// Runs one key exchange of one connection: builds our KEXINIT, negotiates,
// runs the agreement, has the client's delegate approve the host key, and
// hands out the new transport protection with the session identifier. Never
// writes: it returns what to send and is told what was sent.
class SSHKeyExchangeStateMachine {
public:
    class SSHKeyExchangeError : public std::runtime_error {
    public:
        enum class Kind { unexpectedMessage, inconsistentState };
        explicit SSHKeyExchangeError(Kind kind)
            : std::runtime_error(kind == Kind::unexpectedMessage ? "unexpected key-exchange message"
                                                                 : "inconsistent key-exchange state"),
              kind_(kind) {}
        Kind kind() const noexcept { return kind_; }

    private:
        Kind kind_;
    };

    struct NegotiationResult {
        std::string negotiatedKeyExchangeAlgorithm;
        std::string negotiatedHostKeyAlgorithm;
        WireSSHTransportProtectionScheme negotiatedProtection;
    };

    using Exchange = std::shared_ptr<EllipticCurveKeyExchange>;
    struct Idle { };
    struct KeyExchangeSent { SSHMessage::KeyExchangeMessage message; };
    struct KeyExchangeReceived { Exchange exchange; NegotiationResult negotiated; bool expectingGuess; };
    struct AwaitingKeyExchangeInitInvalidGuess { Exchange exchange; NegotiationResult negotiated; };
    struct AwaitingKeyExchangeInit { Exchange exchange; NegotiationResult negotiated; };
    struct KeyExchangeInitReceived { KeyExchangeResult result; NegotiationResult negotiated; };
    struct KeyExchangeInitSent { Exchange exchange; NegotiationResult negotiated; };
    struct KeysExchanged { KeyExchangeResult result; std::shared_ptr<WireSSHTransportProtection> protection; NegotiationResult negotiated; };
    struct NewKeysReceived { KeyExchangeResult result; std::shared_ptr<WireSSHTransportProtection> protection; NegotiationResult negotiated; };
    struct NewKeysSent { KeyExchangeResult result; std::shared_ptr<WireSSHTransportProtection> protection; NegotiationResult negotiated; };
    struct Complete { KeyExchangeResult result; };
    using State = std::variant<Idle, KeyExchangeSent, KeyExchangeReceived, AwaitingKeyExchangeInitInvalidGuess,
                               AwaitingKeyExchangeInit, KeyExchangeInitReceived, KeyExchangeInitSent, KeysExchanged,
                               NewKeysReceived, NewKeysSent, Complete>;

    // The markers of strict key exchange, offered in each side's first KEXINIT.
    static constexpr const char* strictKeyExchangeClientName = "kex-strict-c-v00@openssh.com";
    static constexpr const char* strictKeyExchangeServerName = "kex-strict-s-v00@openssh.com";

    // `initialExchangeBytes` holds both identification lines as SSH strings,
    // the client's first.
    SSHKeyExchangeStateMachine(SSHConnectionRole role, SSHExecutor executor, ByteBuffer initialExchangeBytes,
                               std::optional<ByteBuffer> previousSessionIdentifier);

    SSHMessage::KeyExchangeMessage createKeyExchangeMessage() const;

    // `receivedPayload` is the peer's KEXINIT exactly as it arrived (number
    // byte first); the exchange hash takes those bytes, not a re-encoding.
    std::optional<SSHMultiMessage> handleKeyExchange(const SSHMessage::KeyExchangeMessage& message,
                                                     const ByteBuffer& receivedPayload);
    std::optional<SSHMultiMessage> handleKeyExchangeInit(const SSHMessage::KeyExchangeECDHInitMessage& message);
    SSHFuture<std::optional<SSHMultiMessage>> handleKeyExchangeReply(const SSHMessage::KeyExchangeECDHReplyMessage& message);
    std::shared_ptr<WireSSHTransportProtection> handleNewKeys();

    void sendKeyExchange(const SSHMessage::KeyExchangeMessage& message);
    void sendKeyExchangeInit(const SSHMessage::KeyExchangeECDHInitMessage& message);
    void sendKeyExchangeReply(const SSHMessage::KeyExchangeECDHReplyMessage& message);
    std::shared_ptr<WireSSHTransportProtection> sendNewKeys();

    // The session identifier, once the keys exist.
    std::optional<ByteBuffer> keyExchangeResult() const;
    // Whether both sides asked for strict key exchange in the first exchange.
    bool strictKeyExchange() const noexcept { return strict_; }
    const State& state() const noexcept { return state_; }
    const ByteBuffer& exchangeHashInput() const noexcept { return initialExchangeBytes_; }
    // The negotiated names, once the peer's KEXINIT is in.
    std::optional<NegotiationResult> negotiation() const;

private:
    std::vector<std::string> supportedHostKeyAlgorithms() const;
    void appendKeyExchangeMessages(const ByteBuffer& ourPayload, const ByteBuffer& peerPayload);
    NegotiationResult negotiateAlgorithms(const SSHMessage::KeyExchangeMessage& ours,
                                          const SSHMessage::KeyExchangeMessage& theirs) const;
    Exchange createExchange(const NegotiationResult& negotiated) const;
    bool expectsWrongGuess(const SSHMessage::KeyExchangeMessage& peer) const;
    std::optional<SSHMultiMessage> receivePeerKeyExchange(const SSHMessage::KeyExchangeMessage& ours,
                                                          const SSHMessage::KeyExchangeMessage& theirs,
                                                          const ByteBuffer& receivedPayload, bool includeOurs);

    SSHConnectionRole role_;
    SSHExecutor executor_;
    State state_ = Idle{};
    ByteBuffer initialExchangeBytes_;
    std::optional<ByteBuffer> previousSessionIdentifier_;
    bool strict_ = false;
};

} // namespace wiressh
