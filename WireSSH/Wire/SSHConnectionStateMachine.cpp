/*
 * Decides for one SSH connection what a received packet means and what may be sent, from the
 * identification lines through key exchange and user authentication to channel traffic and
 * re-keying. Received bytes are buffered in the parser and taken out one packet per
 * processInboundMessage call, whose result tells the caller what to do. Replies in that result
 * affect the sending side only once they are passed to processOutboundMessage. Each direction
 * changes keys at its own NEWKEYS, so there are separate states for either order. Our
 * identification line must go out first, because writing it creates the parser.
 */
#include "WireSSH/Wire/SSHConnectionStateMachine.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

namespace wiressh {

namespace {

using M = SSHMessage;
using S = SSHConnectionStateMachine::State;

// writeOutbound lets these out in every state between the version exchange and a disconnect,
// because they change no state.
bool isHarmless(const M& m) { return m.is<M::IgnoreMessage>() || m.is<M::UnimplementedMessage>() || m.is<M::DebugMessage>(); }

bool isKeyExchangeMessage(const M& m)
{
    return m.is<M::KeyExchangeMessage>() || m.is<M::KeyExchangeECDHInitMessage>() || m.is<M::KeyExchangeECDHReplyMessage>()
        || m.is<M::NewKeysMessage>();
}

// A number in this range without a known message does not count, so it cannot pass as connection
// traffic.
bool isChannelMessage(const M& m) { return m.number() >= 90 && m.number() <= 100 && !m.is<M::UnrecognizedMessage>(); }

// These are also the messages that writeOutbound holds back while a re-exchange blocks our side.
bool isConnectionMessage(const M& m)
{
    return isChannelMessage(m) || m.is<M::GlobalRequestMessage>() || m.is<M::RequestSuccessMessage>()
        || m.is<M::RequestFailureMessage>();
}

WireSSHError violation(const char* protocol, const std::string& prefix, const M& message)
{
    return WireSSHError::protocolViolation(protocol, prefix + message.description());
}

WireSSHError sentUnexpected(const char* protocol, const M& message)
{
    return violation(protocol, "Sent unexpected message type: ", message);
}

// The first exchange of a strict connection: only key-exchange messages (and
// DISCONNECT) may arrive until the peer's NEWKEYS.
bool inStrictFirstExchange(S state) { return state == S::keyExchange || state == S::sentNewKeys; }

} // namespace

SSHConnectionStateMachine::SSHConnectionStateMachine(SSHConnectionRole role) : role_(std::move(role)) {}

std::optional<SSHMultiMessage> SSHConnectionStateMachine::start() const
{
    // Only returns the line and leaves the state idle. The connection moves on when the line goes
    // through processOutboundMessage, so a second call before that returns it again.
    if (state_ != S::idle) return std::nullopt;
    return SSHMultiMessage(M::VersionMessage{identificationLine});
}

void SSHConnectionStateMachine::bufferInboundData(const ByteBuffer& bytes)
{
    // The parser does not exist until our identification line has been written, so this also
    // guards the access below. After a disconnect in either direction, further bytes are dropped
    // without an error.
    WIRESSH_PRECONDITION(state_ != S::idle, "bytes before our identification line");
    if (state_ == S::receivedDisconnect || state_ == S::sentDisconnect) return;
    parser_->append(bytes);
}

void SSHConnectionStateMachine::bufferInboundData(ByteBuffer&& bytes)
{
    // Same rules as the copying overload. Giving the buffer away lets the parser become the only
    // holder of the bytes, which in-place decryption needs to avoid a copy.
    WIRESSH_PRECONDITION(state_ != S::idle, "bytes before our identification line");
    if (state_ == S::receivedDisconnect || state_ == S::sentDisconnect) return;
    parser_->append(std::move(bytes));
}

// ---- version exchange -------------------------------------------------------

bool SSHConnectionStateMachine::isSupportedVersionLine(const std::string& line)
{
    // There are three outcomes: false for a line that is no identification, true for a supported
    // version, and an exception for an identification with another version. The shortest line that
    // passes this test has 8 characters, such as "SSH-2.0-".
    if (line.size() < 8 || line.compare(0, 4, "SSH-") != 0) return false;
    // The version runs from index 4 to the next dash, space or carriage return: in "SSH-2.0-x" the
    // dash at 7 gives "2.0", while "SSH-1.5-x" throws with "1.5".
    const auto end = line.find_first_of("- \r", 4);
    const auto version = line.substr(4, end == std::string::npos ? std::string::npos : end - 4);
    if (version == "2.0" || version == "1.99") return true;
    throw WireSSHError::unsupportedVersion(version);
}

void SSHConnectionStateMachine::validateVersion(const std::string& text, bool isServer)
{
    // A client has to begin with its identification, but a server may send other text lines first,
    // so as a client we search line by line. A line with an unsupported version ends the search by
    // throwing.
    if (isServer) {
        if (isSupportedVersionLine(text)) return;
    } else {
        std::size_t start = 0;
        while (start <= text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const auto line = text.substr(start, end - start);
            if (!line.empty() && line.compare(0, 4, "SSH-") == 0 && isSupportedVersionLine(line)) return;
            // Steps past the line break. After the last line this is one more than the text size,
            // which ends the loop.
            start = end + 1;
        }
    }
    throw WireSSHError::protocolViolation("version exchange", "version string not found");
}

ByteBuffer SSHConnectionStateMachine::exchangeHashInput() const
{
    // The client's line always comes first, whichever side we are, because both ends must hash the
    // same bytes.
    ByteBuffer input(1024);
    if (role_.isClient()) {
        writeSSHString(input, identificationLine);
        writeSSHString(input, remoteVersion_);
    } else {
        writeSSHString(input, remoteVersion_);
        writeSSHString(input, identificationLine);
    }
    return input;
}

SSHConnectionStateMachine::Result SSHConnectionStateMachine::receiveVersion(const M& message, const SSHExecutor& executor)
{
    const auto& text = message.as<M::VersionMessage>().text;
    // Validation comes before any member changes, so a refused version leaves the state as it was.
    validateVersion(text, role_.isServer());
    remoteVersion_ = text;
    // No session identifier is passed, which marks this as the first exchange. The peer's version
    // is kept because every re-exchange hashes it again.
    keyExchange_.emplace(role_, executor, exchangeHashInput(), std::nullopt);
    state_ = S::keyExchange;
    return {Result::EmitMessage{SSHMultiMessage(keyExchange_->createKeyExchangeMessage())}};
}

// ---- inbound ------------------------------------------------------------------

std::optional<SSHConnectionStateMachine::StateMachineInboundProcessResult>
SSHConnectionStateMachine::processInboundMessage(const SSHExecutor& executor)
{
    // Handles at most one packet. An empty result means that no whole packet is buffered or that
    // the connection is closed, whereas NoMessage means that a packet was consumed without an
    // answer.
    WIRESSH_PRECONDITION(state_ != S::idle, "inbound processing before our identification line");
    if (state_ == S::receivedDisconnect || state_ == S::sentDisconnect) return std::nullopt;

    auto next = parser_->nextPacket();
    if (!next) return std::nullopt;
    const M& message = *next;

    // Before the peer's identification only that line moves the connection forward; a disconnect
    // closes it and everything else throws.
    if (state_ == S::sentVersion) {
        if (message.is<M::VersionMessage>()) return receiveVersion(message, executor);
        if (message.is<M::DisconnectMessage>()) {
            enterDisconnected(S::receivedDisconnect);
            return Result{Result::Disconnect{}};
        }
        if (const auto* unimplemented = message.getIf<M::UnimplementedMessage>()) {
            throw WireSSHError::remotePeerDoesNotSupportMessage(unimplemented->sequenceNumber);
        }
        throw WireSSHError::protocolViolation("transport", "Did not receive version message");
    }

    // This stands before the shared rules because those would silently skip IGNORE and DEBUG,
    // which a strict first exchange must refuse. The flag is set when the peer's KEXINIT is
    // handled, so packets ahead of it are caught by the sequence-number check in
    // receiveKeyExchangeMessage.
    if (strictKeyExchange_ && inStrictFirstExchange(state_) && !isKeyExchangeMessage(message)
        && !message.is<M::DisconnectMessage>()) {
        throw violation("key exchange", "Unexpected message during strict key exchange: ", message);
    }

    // Until the first key exchange is done only its own messages make sense. Other known messages are refused
    // by the state below; an unknown number (or UNIMPLEMENTED) would otherwise be answered and waited out, but
    // a peer that sends one here is not speaking SSH to us, and waiting only runs the set-up timer down.
    if (inStrictFirstExchange(state_)
        && (message.is<M::UnrecognizedMessage>() || message.is<M::UnimplementedMessage>())) {
        throw violation("key exchange", "Unexpected message before the first key exchange finished: ", message);
    }

    // Rules every state shares.
    if (message.is<M::DisconnectMessage>()) {
        enterDisconnected(S::receivedDisconnect);
        return Result{Result::Disconnect{}};
    }
    if (message.is<M::IgnoreMessage>() || message.is<M::DebugMessage>()) return Result{Result::NoMessage{}};
    if (const auto* unimplemented = message.getIf<M::UnimplementedMessage>()) {
        throw WireSSHError::remotePeerDoesNotSupportMessage(unimplemented->sequenceNumber);
    }
    // The answer names the sequence number of the packet we did not understand, and the state
    // stays the same.
    if (const auto* unrecognized = message.getIf<M::UnrecognizedMessage>()) {
        return Result{Result::EmitMessage{SSHMultiMessage(M::UnimplementedMessage{unrecognized->sequenceNumber})}};
    }

    // The state passed to receiveKeyExchangeMessage is entered only if the message is NEWKEYS. In
    // keyExchange ours is still due, so it is receivedNewKeys; in sentNewKeys the peer's is the
    // second one, so authentication can begin.
    switch (state_) {
    case S::keyExchange:
        if (isKeyExchangeMessage(message)) return receiveKeyExchangeMessage(message, S::receivedNewKeys, executor);
        throw violation("user auth", "Unexpected user auth message: ", message);
    case S::sentNewKeys:
        if (isKeyExchangeMessage(message)) return receiveKeyExchangeMessage(message, S::userAuthentication, executor);
        throw violation("key exchange", "Unexpected message: ", message);
    // The peer already sends under its new keys while our NEWKEYS is still due, and all it may do
    // in that position is ask for a service.
    case S::receivedNewKeys:
        if (message.is<M::ServiceRequestMessage>()) return receiveUserAuthMessage(message);
        if (message.is<M::ServiceAcceptMessage>() || message.is<M::UserAuthRequestMessage>()
            || message.is<M::UserAuthFailureMessage>() || message.is<M::UserAuthSuccessMessage>()) {
            throw violation("user auth", "Unexpected user auth message: ", message);
        }
        throw violation("user auth", "Unexpected inbound message: ", message);
    case S::userAuthentication:
        if (message.is<M::ServiceRequestMessage>() || message.is<M::ServiceAcceptMessage>()
            || message.is<M::UserAuthRequestMessage>() || message.is<M::UserAuthFailureMessage>()
            || message.is<M::UserAuthInfoRequestMessage>() || message.is<M::UserAuthBannerMessage>()
            || message.is<M::UserAuthSuccessMessage>()) {
            return receiveUserAuthMessage(message);
        }
        throw violation("user auth", "Unexpected inbound message: ", message);
    case S::active:
        // A KEXINIT on an established connection is the peer's request for new keys.
        if (message.is<M::KeyExchangeMessage>()) return startReExchange(message, executor);
        if (isConnectionMessage(message)) return receiveConnectionMessage(message);
        throw violation("connection", "Unexpected inbound message: ", message);
    case S::receivedKexInitWhenActive:
    case S::sentKexInitWhenActive:
        // NEWKEYS and the ECDH reply are not accepted here, because they belong to later steps of
        // the exchange.
        if (message.is<M::KeyExchangeMessage>() || message.is<M::KeyExchangeECDHInitMessage>()) {
            return receiveKeyExchangeMessage(message, S::active, executor);
        }
        // Channel traffic the peer sent before its NEWKEYS (some servers keep sending after their KEXINIT)
        // still belongs to the connection: dropping it, or ending the connection, would lose data.
        if (isConnectionMessage(message)) return receiveConnectionMessage(message);
        throw violation("key exchange", "Unexpected message: ", message);
    // Our KEXINIT is out as well. The peer's NEWKEYS changes only the inbound keys, and we then
    // still owe ours.
    case S::rekeying:
        if (isKeyExchangeMessage(message)) return receiveKeyExchangeMessage(message, S::rekeyingReceivedNewKeysState, executor);
        if (isConnectionMessage(message)) return receiveConnectionMessage(message);
        throw violation("user auth", "Unexpected user auth message: ", message);
    case S::rekeyingSentNewKeysState:
        if (isKeyExchangeMessage(message)) return receiveKeyExchangeMessage(message, S::active, executor);
        // The peer's channel traffic may still come under its old keys until its own NEWKEYS.
        if (isConnectionMessage(message)) return receiveConnectionMessage(message);
        throw violation("key exchange", "Unexpected message: ", message);
    // The peer has finished its side, so another key-exchange message from it is out of order
    // until our NEWKEYS is sent.
    case S::rekeyingReceivedNewKeysState:
        if (isConnectionMessage(message)) return receiveConnectionMessage(message);
        throw violation("connection", "Unexpected inbound message: ", message);
    default:
        // Idle, sentVersion and both disconnected states were dealt with before the switch.
        WIRESSH_PRECONDITION(false, "unreachable connection state");
        return std::nullopt;
    }
}

SSHConnectionStateMachine::Result
SSHConnectionStateMachine::receiveKeyExchangeMessage(const M& message, State afterNewKeys, const SSHExecutor& executor)
{
    // Callers pass key-exchange messages only, and only while an exchange exists. KEXINIT, init
    // and reply are handled in turn, so whatever reaches the end is NEWKEYS.
    auto& kex = *keyExchange_;
    if (const auto* kexinit = message.getIf<M::KeyExchangeMessage>()) {
        // The session identifier is stored at the first NEWKEYS and never replaced, so its absence
        // marks the first exchange. Only then can strict mode be switched on.
        const bool firstExchange = !sessionIdentifier_;
        // The raw payload goes along because the exchange hash covers the KEXINIT bytes as they
        // were received.
        auto batch = kex.handleKeyExchange(*kexinit, parser_->lastKeyExchangePayload());
        if (firstExchange && kex.strictKeyExchange()) {
            // The peer's KEXINIT must have been its very first packet.
            if (parser_->lastSequenceNumber() != 0) {
                throw WireSSHError::protocolViolation("key exchange", "KEXINIT was not the first packet of a strict key exchange");
            }
            // Stays set for the whole connection, so later re-exchanges restart the sequence
            // numbers too.
            strictKeyExchange_ = true;
        }
        if (batch) return {Result::EmitMessage{std::move(*batch)}};
        return {Result::NoMessage{}};
    }
    if (const auto* init = message.getIf<M::KeyExchangeECDHInitMessage>()) {
        auto batch = kex.handleKeyExchangeInit(*init);
        if (batch) return {Result::EmitMessage{std::move(*batch)}};
        return {Result::NoMessage{}};
    }
    if (const auto* reply = message.getIf<M::KeyExchangeECDHReplyMessage>()) {
        return {Result::PossibleFutureMessage{kex.handleKeyExchangeReply(*reply)}};
    }
    auto protection = kex.handleNewKeys();
    // The very next packet is under the new keys, so they must be installed before the parser is
    // asked for another one.
    parser_->installProtection(std::move(protection));
    if (strictKeyExchange_) parser_->resetSequenceNumber();
    enterNewKeysState(afterNewKeys, executor);
    return {Result::NoMessage{}};
}

void SSHConnectionStateMachine::enterNewKeysState(State state, const SSHExecutor& executor)
{
    // Whichever NEWKEYS comes first in the first exchange, ours or the peer's, fixes the session
    // identifier and creates the authentication state. The second one goes straight to
    // userAuthentication and finds both in place.
    if (state == S::sentNewKeys || state == S::receivedNewKeys) {
        auto sessionID = keyExchange_->keyExchangeResult();
        WIRESSH_PRECONDITION(sessionID.has_value(), "NEWKEYS before the session identifier exists");
        sessionIdentifier_ = *sessionID;
        userAuth_.emplace(role_, executor, *sessionIdentifier_);
    }
    // The exchange is dropped only when both NEWKEYS have passed; between the two it still has to
    // supply the keys of the other direction.
    if (state == S::userAuthentication || state == S::active) keyExchange_.reset();
    state_ = state;
}

SSHConnectionStateMachine::Result SSHConnectionStateMachine::receiveUserAuthMessage(const M& message)
{
    // The authentication state exists from the first NEWKEYS until success is sent or received.
    auto& auth = *userAuth_;
    using RequestFuture = UserAuthenticationStateMachine::RequestFuture;
    // Absence has two levels. Without a future there is nothing to wait for and NoMessage is
    // returned at once; a future that yields no request leads to no message later.
    auto requestBatch = [](const std::optional<RequestFuture>& future) -> Result {
        if (!future) return {Result::NoMessage{}};
        return {Result::PossibleFutureMessage{future->map(
            [](const std::optional<M::UserAuthRequestMessage>& request) -> std::optional<SSHMultiMessage> {
                if (!request) return std::nullopt;
                return SSHMultiMessage(*request);
            })}};
    };

    if (const auto* request = message.getIf<M::ServiceRequestMessage>()) {
        auto service = auth.receiveServiceRequest(*request);
        if (!service) return {Result::NoMessage{}};
        return {Result::EmitMessage{SSHMultiMessage(M::ServiceAcceptMessage{*service})}};
    }
    if (const auto* accept = message.getIf<M::ServiceAcceptMessage>()) return requestBatch(auth.receiveServiceAccept(*accept));
    if (const auto* failure = message.getIf<M::UserAuthFailureMessage>()) return requestBatch(auth.receiveUserAuthFailure(*failure));
    if (const auto* request = message.getIf<M::UserAuthRequestMessage>()) {
        auto future = auth.receiveUserAuthRequest(*request);
        if (!future) return {Result::NoMessage{}};
        std::optional<SSHServerConfiguration::UserAuthBanner> banner;
        // The banner is copied into the callback below, which may run after this call has
        // returned.
        if (role_.isServer()) banner = role_.serverConfiguration().banner;
        return {Result::PossibleFutureMessage{future->map(
            [banner](const WireSSHUserAuthenticationResponseMessage& response) -> std::optional<SSHMultiMessage> {
                if (const auto* failure = std::get_if<M::UserAuthFailureMessage>(&response.value)) return SSHMultiMessage(*failure);
                if (const auto* pkok = std::get_if<M::UserAuthPKOKMessage>(&response.value)) return SSHMultiMessage(*pkok);
                // A server shows its banner only to a client that has authenticated.
                if (banner) {
                    // Both messages travel in one batch with the banner first, because sending
                    // success ends user authentication and a banner could not be written after it.
                    return SSHMultiMessage(M::UserAuthBannerMessage{banner->message, banner->languageTag},
                                           SSHMessage(M::UserAuthSuccessMessage{}));
                }
                return SSHMultiMessage(M::UserAuthSuccessMessage{});
            })}};
    }
    if (const auto* info = message.getIf<M::UserAuthInfoRequestMessage>()) {
        return {Result::EmitMessage{SSHMultiMessage(M::UserAuthInfoResponseMessage{auth.receiveUserAuthInfoRequest(*info)})}};
    }
    if (const auto* banner = message.getIf<M::UserAuthBannerMessage>()) {
        auth.receiveUserAuthBanner(*banner);
        return {Result::Event{WireUserAuthBannerEvent{banner->message, banner->languageTag}}};
    }
    // The callers leave only the success message for this point. The reference auth points into
    // userAuth_, so it must not be used after the reset.
    auth.receiveUserAuthSuccess();
    userAuth_.reset();
    state_ = S::active;
    return {Result::Event{UserAuthSuccessEvent{}}};
}

SSHConnectionStateMachine::Result SSHConnectionStateMachine::receiveConnectionMessage(const M& message)
{
    if (const auto* request = message.getIf<M::GlobalRequestMessage>()) return {Result::GlobalRequest{*request}};
    if (const auto* success = message.getIf<M::RequestSuccessMessage>()) {
        return {Result::GlobalRequestResponse{Result::GlobalRequestResponse::Success{*success}}};
    }
    if (message.is<M::RequestFailureMessage>()) return {Result::GlobalRequestResponse{Result::GlobalRequestResponse::Failure{}}};
    // What remains is channel traffic, which is passed on whole; this class keeps no state per
    // channel.
    return {Result::ForwardToMultiplexer{message}};
}

SSHConnectionStateMachine::Result SSHConnectionStateMachine::startReExchange(const M& message, const SSHExecutor& executor)
{
    // The stored session identifier is handed over, so new keys do not change the identity of the
    // session.
    keyExchange_.emplace(role_, executor, exchangeHashInput(), sessionIdentifier_);
    state_ = S::receivedKexInitWhenActive;
    // If the peer's KEXINIT cannot be handled, the half-begun exchange is removed and the state
    // returns to active before the error goes on, so no state is left that expects an exchange.
    try {
        return receiveKeyExchangeMessage(message, S::active, executor);
    } catch (...) {
        keyExchange_.reset();
        state_ = S::active;
        throw;
    }
}

void SSHConnectionStateMachine::enterDisconnected(State state)
{
    // The state changes before the completions run, so a completion that calls back in already
    // finds the connection closed.
    state_ = state;
    keyExchange_.reset();
    userAuth_.reset();
    failHeldMessages(std::make_exception_ptr(WireSSHError(WireSSHError::ErrorType::tcpShutdown)));
}

void SSHConnectionStateMachine::failHeldMessages(std::exception_ptr error)
{
    // The list is taken out and emptied before any completion is called, so one that reaches this
    // object again cannot disturb the loop or be called twice.
    auto held = std::move(held_);
    held_.clear();
    for (auto& message : held) {
        if (message.completion) message.completion(error);
    }
}

// ---- outbound -------------------------------------------------------------------

SSHConnectionStateMachine::OutboundResult
SSHConnectionStateMachine::processOutboundMessage(const M& message, ByteBuffer& buffer, const SSHExecutor& executor,
                                                  SSHWriteCompletion completion)
{
    // Channel traffic on an established connection only touches the
    // serializer, which changes nothing unless the packet was written.
    if ((state_ == S::active || state_ == S::rekeyingSentNewKeysState) && isConnectionMessage(message)) {
        // Nothing is copied on this path. If serializing throws, cutting the buffer back to this
        // index removes whatever part of the packet was written.
        const std::uint32_t start = buffer.writerIndex();
        try {
            serializer_.serialize(message, buffer);
        } catch (...) {
            buffer.setWriterIndex(start);
            throw;
        }
        return {};
    }
    // All or nothing: work on a copy, keep it only when every step succeeded.
    SSHConnectionStateMachine working = *this;
    // The buffer is not part of the copy, so its end is remembered separately and restored on
    // failure.
    const std::uint32_t writerIndex = buffer.writerIndex();
    try {
        auto result = working.writeOutbound(message, buffer, executor, completion);
        *this = std::move(working);
        // Completions cannot be undone, so writeOutbound leaves them alone while it works on the
        // copy. They are called here, once the new state is in place.
        if (state_ == S::sentDisconnect) {
            failHeldMessages(std::make_exception_ptr(WireSSHError(WireSSHError::ErrorType::tcpShutdown)));
        }
        return result;
    } catch (...) {
        buffer.setWriterIndex(writerIndex);
        throw;
    }
}

SSHConnectionStateMachine::OutboundResult
SSHConnectionStateMachine::writeOutbound(const M& message, ByteBuffer& buffer, const SSHExecutor& executor,
                                         SSHWriteCompletion& completion)
{
    // May throw with its changes half made, so it must run on the working copy that
    // processOutboundMessage discards on failure.
    if (state_ == S::idle) {
        WIRESSH_PRECONDITION(message.is<M::VersionMessage>(), "only the identification line goes out first");
        serializer_.serialize(message, buffer);
        // From here on inbound bytes are accepted. The parser is told our role, since the
        // identification a server sends may follow other lines.
        parser_.emplace(role_.isServer());
        state_ = S::sentVersion;
        return {};
    }
    WIRESSH_PRECONDITION(state_ != S::sentVersion, "nothing is sent before the peer's identification line");
    if (state_ == S::receivedDisconnect || state_ == S::sentDisconnect) {
        throw WireSSHError::protocolViolation("transport", "I/O after disconnect");
    }
    if (isHarmless(message)) {
        serializer_.serialize(message, buffer);
        return {};
    }
    if (message.is<M::DisconnectMessage>()) {
        serializer_.serialize(message, buffer);
        // Messages still held stay in the list; processOutboundMessage fails them after this state
        // has been adopted.
        state_ = S::sentDisconnect;
        keyExchange_.reset();
        userAuth_.reset();
        return {};
    }

    switch (state_) {
    case S::keyExchange:
    case S::receivedNewKeys:
    case S::rekeying:
    case S::rekeyingReceivedNewKeysState:
        // Tested before isKeyExchangeMessage, which matches NEWKEYS too: the general path would
        // write the message without changing keys.
        if (message.is<M::NewKeysMessage>()) return writeOurNewKeys(buffer, executor);
        if (isKeyExchangeMessage(message)) {
            writeKeyExchangeStep(message, buffer);
            return {};
        }
        // Only re-exchange states hold traffic back. In the first exchange no user is
        // authenticated yet, so connection messages fall through to the error.
        if ((state_ == S::rekeying || state_ == S::rekeyingReceivedNewKeysState) && isConnectionMessage(message)) {
            // The peer is re-keying: keep our traffic until our NEWKEYS is out
            // rather than refuse it, so nothing typed or transferred is lost.
            held_.push_back({message, std::move(completion)});
            // The buffer is untouched, and the completion stays with the message until
            // writeOurNewKeys releases it or a disconnect fails it.
            return {true, {}};
        }
        throw sentUnexpected("key exchange", message);
    // Our side already uses the new keys but the peer's NEWKEYS is outstanding. A service request
    // may go ahead, and writeOurNewKeys relies on that; the rest of authentication has to wait.
    case S::sentNewKeys:
        if (message.is<M::ServiceRequestMessage>()) {
            writeUserAuthMessage(message, buffer);
            return {};
        }
        if (message.is<M::ServiceAcceptMessage>() || message.is<M::UserAuthRequestMessage>()
            || message.is<M::UserAuthFailureMessage>() || message.is<M::UserAuthSuccessMessage>()) {
            throw WireSSHError::protocolViolation("user auth", "Cannot send " + message.description() + " before receiving newKeys");
        }
        throw sentUnexpected("user auth", message);
    case S::userAuthentication:
        // Goes straight to the serializer because the authentication state has already handled the
        // request that it answers.
        if (message.is<M::UserAuthInfoResponseMessage>()) {
            serializer_.serialize(message, buffer);
            return {};
        }
        if (message.is<M::ServiceRequestMessage>() || message.is<M::ServiceAcceptMessage>()
            || message.is<M::UserAuthRequestMessage>() || message.is<M::UserAuthFailureMessage>()
            || message.is<M::UserAuthBannerMessage>() || message.is<M::UserAuthPKOKMessage>()
            || message.is<M::UserAuthSuccessMessage>()) {
            writeUserAuthMessage(message, buffer);
            return {};
        }
        throw sentUnexpected("user auth", message);
    case S::active:
    case S::rekeyingSentNewKeysState:
        if (isConnectionMessage(message)) {
            serializer_.serialize(message, buffer);
            return {};
        }
        throw sentUnexpected("connection", message);
    case S::receivedKexInitWhenActive:
        if (message.is<M::KeyExchangeMessage>()) {
            // This answers the peer's KEXINIT. From rekeying on, our connection messages are held
            // until our NEWKEYS has been written.
            keyExchange_->sendKeyExchange(message.as<M::KeyExchangeMessage>());
            serializer_.serialize(message, buffer);
            state_ = S::rekeying;
            return {};
        }
        // Our KEXINIT has not gone out yet, so our traffic may still flow.
        if (isConnectionMessage(message)) {
            serializer_.serialize(message, buffer);
            return {};
        }
        throw sentUnexpected("key exchange", message);
    default:
        throw sentUnexpected("key exchange", message);
    }
}

void SSHConnectionStateMachine::writeKeyExchangeStep(const M& message, ByteBuffer& buffer)
{
    // At most one of the three tests matches. The exchange is told before the message is
    // serialized, so if it throws, no bytes have been written.
    auto& kex = *keyExchange_;
    if (const auto* kexinit = message.getIf<M::KeyExchangeMessage>()) kex.sendKeyExchange(*kexinit);
    if (const auto* init = message.getIf<M::KeyExchangeECDHInitMessage>()) kex.sendKeyExchangeInit(*init);
    if (const auto* reply = message.getIf<M::KeyExchangeECDHReplyMessage>()) kex.sendKeyExchangeReply(*reply);
    serializer_.serialize(message, buffer);
}

SSHConnectionStateMachine::OutboundResult SSHConnectionStateMachine::writeOurNewKeys(ByteBuffer& buffer, const SSHExecutor& executor)
{
    auto protection = keyExchange_->sendNewKeys();
    // NEWKEYS itself must still go out under the old keys, since the peer changes only after
    // reading it. Installing the new protection first would make this packet unreadable to the
    // peer.
    serializer_.serialize(M::NewKeysMessage{}, buffer);
    serializer_.installProtection(std::move(protection));
    // Counterpart of the parser's reset in receiveKeyExchangeMessage: both ends must restart the
    // count at the same NEWKEYS.
    if (strictKeyExchange_) serializer_.resetSequenceNumber();

    OutboundResult result;
    // The state still tells whether the peer's NEWKEYS has arrived, and so whether ours is the
    // first or the second of the pair.
    switch (state_) {
    case S::keyExchange:
        enterNewKeysState(S::sentNewKeys, executor);
        // When authentication starts with a service request, it follows NEWKEYS in the same
        // buffer. The state must be entered first, because the nested call is checked against it
        // and userAuth_ is created there.
        if (auto service = userAuth_->beginAuthentication()) {
            SSHWriteCompletion none;
            writeOutbound(M::ServiceRequestMessage{*service}, buffer, executor, none);
        }
        break;
    case S::receivedNewKeys:
        enterNewKeysState(S::userAuthentication, executor);
        // Here userAuth_ has existed since the peer's NEWKEYS arrived.
        if (auto service = userAuth_->beginAuthentication()) {
            SSHWriteCompletion none;
            writeOutbound(M::ServiceRequestMessage{*service}, buffer, executor, none);
        }
        break;
    case S::rekeying:
        // The exchange is kept, because the peer's NEWKEYS will still need it for the inbound
        // keys.
        state_ = S::rekeyingSentNewKeysState;
        break;
    case S::rekeyingReceivedNewKeysState:
        enterNewKeysState(S::active, executor);
        break;
    default:
        WIRESSH_PRECONDITION(false, "NEWKEYS out of order");
    }

    // What the peer's re-exchange held back now follows, in order, under the new keys.
    auto held = std::move(held_);
    held_.clear();
    for (auto& message : held) {
        // Serialized directly, since these messages were already accepted when they were held.
        // After a first exchange the list is empty, as only a re-exchange fills it.
        serializer_.serialize(message.message, buffer);
        // Handed to the caller instead of being called, because this object may be a working copy
        // that is thrown away if a later message fails.
        if (message.completion) result.releasedCompletions.push_back(std::move(message.completion));
    }
    return result;
}

void SSHConnectionStateMachine::writeUserAuthMessage(const M& message, ByteBuffer& buffer)
{
    // The authentication state learns of the message before it is written, so an exception there
    // leaves no bytes behind. One message matches at most one test.
    auto& auth = *userAuth_;
    if (const auto* request = message.getIf<M::ServiceRequestMessage>()) auth.sendServiceRequest(*request);
    if (const auto* accept = message.getIf<M::ServiceAcceptMessage>()) auth.sendServiceAccept(*accept);
    if (const auto* request = message.getIf<M::UserAuthRequestMessage>()) auth.sendUserAuthRequest(*request);
    if (const auto* failure = message.getIf<M::UserAuthFailureMessage>()) auth.sendUserAuthFailure(*failure);
    if (const auto* pkok = message.getIf<M::UserAuthPKOKMessage>()) auth.sendUserAuthPKOK(*pkok);
    if (const auto* banner = message.getIf<M::UserAuthBannerMessage>()) auth.sendUserAuthBanner(*banner);
    if (message.is<M::UserAuthSuccessMessage>()) auth.sendUserAuthSuccess();
    serializer_.serialize(message, buffer);
    // Mirrors the end of receiveUserAuthMessage: once success is written, authentication is over
    // and connection traffic is allowed. The reset comes last because auth refers into userAuth_.
    if (message.is<M::UserAuthSuccessMessage>()) {
        userAuth_.reset();
        state_ = S::active;
    }
}

} // namespace wiressh
