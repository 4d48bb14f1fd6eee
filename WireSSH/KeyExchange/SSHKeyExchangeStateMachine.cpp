/*
 * Runs the SSH key exchange for a client or a server as a chain of states, each carrying the data
 * that the next step needs. Both KEXINIT payloads are collected and negotiated, then the init and
 * reply messages yield the keys, and NEWKEYS is handled separately for each direction. The handle
 * methods take the peer's messages and throw on a wrong state. The messages they return do not
 * count as sent until the matching send method is called, and those methods treat a wrong state as
 * a broken precondition.
 */
#include "WireSSH/KeyExchange/SSHKeyExchangeStateMachine.h"

#include "Net/NeverDestroyed.h"
#include "WireSSH/KeyExchange/VorelRSAAlgorithm.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include <openssl/rand.h>

#include <algorithm>

namespace wiressh {

namespace {

using KEXINIT = SSHMessage::KeyExchangeMessage;
using Error = SSHKeyExchangeStateMachine::SSHKeyExchangeError;

// The order matters: negotiateAlgorithms picks the first client name that the server also offers,
// so the "ssh-rsa" signature kind is used only when nothing else matches.
const std::vector<std::string>& clientHostKeyAlgorithmNames()
{
    static const vorel::net::NeverDestroyed<std::vector<std::string>> names(std::vector<std::string> {
        "ssh-ed25519", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp521", "rsa-sha2-512",
        "rsa-sha2-256", "ssh-rsa"});
    return names.get();
}

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

WireSSHError negotiationFailure() { return WireSSHError(WireSSHError::ErrorType::keyExchangeNegotiationFailure); }

// The result goes into the exchange hash, so it must be byte for byte the payload the peer
// receives.
ByteBuffer encoded(const KEXINIT& message)
{
    ByteBuffer buffer;
    writeSSHMessage(buffer, message);
    return buffer;
}

// An empty list gives no value, which compares unequal to any real name in expectsWrongGuess.
std::optional<std::string> firstOf(const std::vector<std::string>& list)
{
    if (list.empty()) return std::nullopt;
    return list.front();
}

Error unexpected() { return Error(Error::Kind::unexpectedMessage); }

} // namespace

SSHKeyExchangeStateMachine::SSHKeyExchangeStateMachine(SSHConnectionRole role, SSHExecutor executor,
                                                       ByteBuffer initialExchangeBytes,
                                                       std::optional<ByteBuffer> previousSessionIdentifier)
    : role_(std::move(role))
    , executor_(std::move(executor))
    , initialExchangeBytes_(std::move(initialExchangeBytes))
    , previousSessionIdentifier_(std::move(previousSessionIdentifier))
{
}

// A server offers just the names its own keys can serve, in configuration order. Without host keys
// the list is empty and negotiation fails.
std::vector<std::string> SSHKeyExchangeStateMachine::supportedHostKeyAlgorithms() const
{
    if (role_.isClient()) return clientHostKeyAlgorithmNames();
    std::vector<std::string> names;
    for (const auto& key : role_.serverConfiguration().hostKeys) {
        for (const auto& name : key.hostKeyAlgorithms()) names.push_back(name);
    }
    return names;
}

KEXINIT SSHKeyExchangeStateMachine::createKeyExchangeMessage() const
{
    KEXINIT message;
    // The random cookie makes our KEXINIT, and so the exchange hash, different in each exchange.
    message.cookie = ByteBuffer(16);
    std::uint8_t cookie[16];
    if (RAND_bytes(cookie, sizeof cookie) != 1) throw std::runtime_error("secure random source failed");
    message.cookie.writeBytes(cookie);

    message.keyExchangeAlgorithms = keyExchangeAlgorithmNames();
    if (role_.isClient() && !role_.clientConfiguration().keyExchangeAlgorithmsForTesting.empty()) {
        message.keyExchangeAlgorithms = role_.clientConfiguration().keyExchangeAlgorithmsForTesting;
    }
    // Strict key exchange is asked for in the first exchange only.
    if (!previousSessionIdentifier_) {
        // The marker is added after the real methods, so it does not disturb the first entry,
        // which counts as the guess. It has no entry in the implementation table, so
        // createExchange could not run it as a method.
        message.keyExchangeAlgorithms.push_back(role_.isClient() ? strictKeyExchangeClientName : strictKeyExchangeServerName);
    }
    message.serverHostKeyAlgorithms = supportedHostKeyAlgorithms();

    // Ciphers and MACs are listed in scheme order, and schemes without a separate MAC add nothing
    // to the second list.
    std::vector<std::string> ciphers, macs;
    for (const auto& scheme : role_.transportProtectionSchemes()) {
        ciphers.push_back(scheme.cipherName);
        if (scheme.macName) macs.push_back(*scheme.macName);
    }
    // When no scheme names a MAC, one is still offered, because negotiateAlgorithms fails without
    // a common MAC name. The scheme search then ignores it for schemes that have no MAC of their
    // own.
    if (macs.empty()) macs.push_back("hmac-sha2-256");
    message.encryptionAlgorithmsClientToServer = message.encryptionAlgorithmsServerToClient = ciphers;
    message.macAlgorithmsClientToServer = message.macAlgorithmsServerToClient = macs;
    message.compressionAlgorithmsClientToServer = message.compressionAlgorithmsServerToClient = {"none"};
    message.firstKexPacketFollows = false;
    return message;
}

// The client's payload goes before the server's, regardless of who sent first, as both ends must
// hash the same sequence.
void SSHKeyExchangeStateMachine::appendKeyExchangeMessages(const ByteBuffer& ourPayload, const ByteBuffer& peerPayload)
{
    const auto& client = role_.isClient() ? ourPayload : peerPayload;
    const auto& server = role_.isClient() ? peerPayload : ourPayload;
    writeSSHBuffer(initialExchangeBytes_, client);
    writeSSHBuffer(initialExchangeBytes_, server);
}

SSHKeyExchangeStateMachine::NegotiationResult
SSHKeyExchangeStateMachine::negotiateAlgorithms(const KEXINIT& ours, const KEXINIT& theirs) const
{
    const auto& client = role_.isClient() ? ours : theirs;
    const auto& server = role_.isClient() ? theirs : ours;

    std::optional<std::pair<std::string, std::string>> pair;
    // The client's order decides. If the client lists ecdh-sha2-nistp384 then ecdh-sha2-nistp256,
    // and the server lists curve25519-sha256 then ecdh-sha2-nistp256, the result is
    // ecdh-sha2-nistp256.
    for (const auto& kex : client.keyExchangeAlgorithms) {
        if (!contains(server.keyExchangeAlgorithms, kex)) continue;
        for (const auto& hostKey : client.serverHostKeyAlgorithms) {
            if (contains(server.serverHostKeyAlgorithms, hostKey)) {
                pair = {kex, hostKey};
                break;
            }
        }
        if (pair) break;
    }
    if (!pair) throw negotiationFailure();

    auto negotiateProtection = [](const std::vector<std::string>& clientCiphers, const std::vector<std::string>& serverCiphers,
                                  const std::vector<std::string>& clientMACs, const std::vector<std::string>& serverMACs) {
        auto cipher = std::find_if(clientCiphers.begin(), clientCiphers.end(),
                                   [&](const std::string& name) { return contains(serverCiphers, name); });
        if (cipher == clientCiphers.end()) throw negotiationFailure();
        auto mac = std::find_if(clientMACs.begin(), clientMACs.end(),
                                [&](const std::string& name) { return contains(serverMACs, name); });
        if (mac == clientMACs.end()) throw negotiationFailure();
        return std::pair{*cipher, *mac};
    };
    const auto toServer = negotiateProtection(client.encryptionAlgorithmsClientToServer, server.encryptionAlgorithmsClientToServer,
                                              client.macAlgorithmsClientToServer, server.macAlgorithmsClientToServer);
    const auto toClient = negotiateProtection(client.encryptionAlgorithmsServerToClient, server.encryptionAlgorithmsServerToClient,
                                              client.macAlgorithmsServerToClient, server.macAlgorithmsServerToClient);
    // A single protection scheme serves both directions, so a peer whose lists lead to different
    // choices per direction is refused.
    if (toServer != toClient) throw negotiationFailure();

    // Cipher and MAC were chosen independently, so the pair may match no scheme of ours even
    // though both names are known. That case falls through to the failure below.
    for (const auto& scheme : role_.transportProtectionSchemes()) {
        if (scheme.cipherName == toServer.first && (!scheme.macName || *scheme.macName == toServer.second)) {
            return {pair->first, pair->second, scheme};
        }
    }
    throw negotiationFailure();
}

// Calls the factory of the negotiated method, so each exchange gets a fresh ephemeral key. The
// earlier session identifier is passed along so that a re-exchange keeps it.
SSHKeyExchangeStateMachine::Exchange SSHKeyExchangeStateMachine::createExchange(const NegotiationResult& negotiated) const
{
    for (const auto& implementation : keyExchangeImplementationList()) {
        if (contains(implementation.keyExchangeAlgorithmNames, negotiated.negotiatedKeyExchangeAlgorithm)) {
            return std::make_shared<EllipticCurveKeyExchange>(implementation.makeKey(), role_.isClient(),
                                                              previousSessionIdentifier_);
        }
    }
    throw negotiationFailure();
}

// A client may send its init message before it has seen our KEXINIT. The guess counts as right
// only if its first key exchange and host key names equal ours, even when negotiation would settle
// on a common method anyway.
bool SSHKeyExchangeStateMachine::expectsWrongGuess(const KEXINIT& peer) const
{
    if (!peer.firstKexPacketFollows) return false;
    return firstOf(peer.keyExchangeAlgorithms) != firstOf(keyExchangeAlgorithmNames())
        || firstOf(peer.serverHostKeyAlgorithms) != firstOf(supportedHostKeyAlgorithms());
}

// Shared by both orders of KEXINIT. With includeOurs set, the peer spoke first and our own message
// still has to go out; otherwise it was already sent.
std::optional<SSHMultiMessage> SSHKeyExchangeStateMachine::receivePeerKeyExchange(const KEXINIT& ours, const KEXINIT& theirs,
                                                                                   const ByteBuffer& receivedPayload,
                                                                                   bool includeOurs)
{
    // Work on copies so a failure leaves the machine as it was.
    const auto exchangeBytes = initialExchangeBytes_;
    try {
        // The peer's message is added as the raw payload received and not encoded again, since the
        // peer hashes exactly what it sent.
        appendKeyExchangeMessages(encoded(ours), receivedPayload);
        auto negotiated = negotiateAlgorithms(ours, theirs);
        auto exchange = createExchange(negotiated);
        const bool guess = role_.isServer() && expectsWrongGuess(theirs);
        // Strictness is settled in the first exchange, and later ones leave strict_ alone. The
        // peer's marker is the one of the opposite role.
        if (!previousSessionIdentifier_) {
            const char* peerMarker = role_.isClient() ? strictKeyExchangeServerName : strictKeyExchangeClientName;
            strict_ = contains(theirs.keyExchangeAlgorithms, peerMarker);
        }

        std::optional<SSHMessage> init;
        if (role_.isClient()) init = SSHMessage::KeyExchangeECDHInitMessage{exchange->initiateKeyExchangeClientSide()};
        if (includeOurs) {
            // The guess flag is parked in the state until sendKeyExchange reports our KEXINIT as
            // sent.
            state_ = KeyExchangeReceived{exchange, negotiated, guess};
            // For a client, the KEXINIT and the init message go out together. For a server, init
            // is empty here.
            return SSHMultiMessage(ours, init);
        }
        if (guess) {
            state_ = AwaitingKeyExchangeInitInvalidGuess{exchange, negotiated};
        } else {
            state_ = AwaitingKeyExchangeInit{exchange, negotiated};
        }
        // A client answers with its init message; a server has nothing to send until the client's
        // init arrives.
        if (init) return SSHMultiMessage(*init);
        return std::nullopt;
    } catch (...) {
        initialExchangeBytes_ = exchangeBytes;
        throw;
    }
}

std::optional<SSHMultiMessage> SSHKeyExchangeStateMachine::handleKeyExchange(const KEXINIT& message, const ByteBuffer& receivedPayload)
{
    if (std::holds_alternative<Idle>(state_)) {
        return receivePeerKeyExchange(createKeyExchangeMessage(), message, receivedPayload, true);
    }
    if (const auto* sent = std::get_if<KeyExchangeSent>(&state_)) {
        // Copied out because receivePeerKeyExchange replaces state_, which would destroy the
        // message that sent points to.
        const auto ours = sent->message;
        return receivePeerKeyExchange(ours, message, receivedPayload, false);
    }
    throw unexpected();
}

std::optional<SSHMultiMessage> SSHKeyExchangeStateMachine::handleKeyExchangeInit(const SSHMessage::KeyExchangeECDHInitMessage& message)
{
    // The wrongly guessed init message is dropped without being processed, and the next one is
    // taken as the real one.
    if (const auto* guess = std::get_if<AwaitingKeyExchangeInitInvalidGuess>(&state_)) {
        state_ = AwaitingKeyExchangeInit{guess->exchange, guess->negotiated};
        return std::nullopt;
    }
    const auto* awaiting = std::get_if<AwaitingKeyExchangeInit>(&state_);
    if (!awaiting || role_.isClient()) throw unexpected();
    const auto& negotiated = awaiting->negotiated;
    const auto& hostKeys = role_.serverConfiguration().hostKeys;
    // Takes the first key that serves the negotiated name. The name came from these same keys
    // through supportedHostKeyAlgorithms, so a match is expected as long as the configuration has
    // not changed.
    auto hostKey = std::find_if(hostKeys.begin(), hostKeys.end(), [&](const WireSSHPrivateKey& key) {
        return contains(key.hostKeyAlgorithms(), negotiated.negotiatedHostKeyAlgorithm);
    });
    WIRESSH_PRECONDITION(hostKey != hostKeys.end(), "the server offered only its own keys");
    // The exchange appends to a copy, so if it throws, the collected bytes and the state stay as
    // they were and a bad init message has no lasting effect on them.
    auto exchangeBytes = initialExchangeBytes_;
    auto completion = awaiting->exchange->completeKeyExchangeServerSide(message, *hostKey, exchangeBytes,
                                                                        negotiated.negotiatedProtection.keySizes);
    initialExchangeBytes_ = std::move(exchangeBytes);
    // The new state is built from negotiated before the old one is destroyed. After this
    // assignment, awaiting and negotiated refer to a state that is gone.
    state_ = KeyExchangeInitReceived{completion.result, negotiated};
    return SSHMultiMessage(completion.reply, SSHMessage(SSHMessage::NewKeysMessage{}));
}

SSHFuture<std::optional<SSHMultiMessage>>
SSHKeyExchangeStateMachine::handleKeyExchangeReply(const SSHMessage::KeyExchangeECDHReplyMessage& message)
{
    const auto* sent = std::get_if<KeyExchangeInitSent>(&state_);
    if (!sent || role_.isServer()) throw unexpected();
    // A copy, as it is still needed for building the state that replaces the one sent points into.
    const auto negotiated = sent->negotiated;

    // The host key must be of the negotiated kind ("ssh-rsa" keys serve all three RSA names).
    const auto hostKeyName = message.hostKey.keyPrefix();
    const bool rsaNegotiated = vorelRSAAlgorithm(negotiated.negotiatedHostKeyAlgorithm).has_value();
    // With rsa-sha2-512 negotiated, an "ssh-rsa" key passes here, and the signature kind is
    // checked later by the exchange. With ssh-ed25519 negotiated, the key prefix must be exactly
    // that name.
    if (!(rsaNegotiated && hostKeyName == "ssh-rsa") && hostKeyName != negotiated.negotiatedHostKeyAlgorithm) {
        throw WireSSHError::invalidHostKeyForKeyExchange(negotiated.negotiatedHostKeyAlgorithm, hostKeyName);
    }

    auto exchangeBytes = initialExchangeBytes_;
    auto result = sent->exchange->receiveServerKeyExchangePayload(message, exchangeBytes, negotiated.negotiatedProtection.keySizes,
                                                                   negotiated.negotiatedHostKeyAlgorithm);
    // The protection is made before any member changes, so a failure up to this point leaves the
    // machine waiting in KeyExchangeInitSent.
    auto protection = negotiated.negotiatedProtection.make(result.keys);
    initialExchangeBytes_ = std::move(exchangeBytes);
    state_ = KeysExchanged{std::move(result), std::move(protection), negotiated};

    SSHPromise<void> approval(executor_);
    // Our NEWKEYS comes out of this future, so it depends on the delegate's approval of the host
    // key and not on the return of this method. The mapping is attached before the delegate is
    // called, so an immediate answer is covered too.
    auto future = approval.future().map([](const std::monostate&) -> std::optional<SSHMultiMessage> {
        return SSHMultiMessage(SSHMessage::NewKeysMessage{});
    });
    role_.clientConfiguration().serverAuthDelegate->validateHostKey(message.hostKey, approval);
    return future;
}

// Handles the peer's NEWKEYS, which may come before or after ours. In both cases the caller gets
// the same shared protection object that sendNewKeys returns.
std::shared_ptr<WireSSHTransportProtection> SSHKeyExchangeStateMachine::handleNewKeys()
{
    if (auto* keys = std::get_if<KeysExchanged>(&state_)) {
        // The shared pointer is copied first because the assignment to state_ destroys what keys
        // points to.
        auto protection = keys->protection;
        state_ = NewKeysReceived{keys->result, protection, keys->negotiated};
        return protection;
    }
    if (auto* sent = std::get_if<NewKeysSent>(&state_)) {
        auto protection = sent->protection;
        state_ = Complete{sent->result};
        return protection;
    }
    throw unexpected();
}

// Called when our KEXINIT goes out. From Idle the message is kept, since it is needed for hashing
// when the peer's arrives. After KeyExchangeReceived it has already been hashed and negotiated, so
// the state simply moves on.
void SSHKeyExchangeStateMachine::sendKeyExchange(const KEXINIT& message)
{
    if (std::holds_alternative<Idle>(state_)) {
        state_ = KeyExchangeSent{message};
        return;
    }
    auto* received = std::get_if<KeyExchangeReceived>(&state_);
    WIRESSH_PRECONDITION(received, "our KEXINIT out of order");
    // Only a server can have an init message to skip, so the parked flag selects the state that
    // drops one.
    if (role_.isServer() && received->expectingGuess) {
        state_ = AwaitingKeyExchangeInitInvalidGuess{received->exchange, received->negotiated};
    } else {
        state_ = AwaitingKeyExchangeInit{received->exchange, received->negotiated};
    }
}

// Until this is called, handleKeyExchangeReply rejects a reply as unexpected, so it has to follow
// the sending of the init message returned earlier.
void SSHKeyExchangeStateMachine::sendKeyExchangeInit(const SSHMessage::KeyExchangeECDHInitMessage&)
{
    auto* awaiting = std::get_if<AwaitingKeyExchangeInit>(&state_);
    WIRESSH_PRECONDITION(awaiting && role_.isClient(), "init message out of order");
    state_ = KeyExchangeInitSent{awaiting->exchange, awaiting->negotiated};
}

void SSHKeyExchangeStateMachine::sendKeyExchangeReply(const SSHMessage::KeyExchangeECDHReplyMessage&)
{
    auto* received = std::get_if<KeyExchangeInitReceived>(&state_);
    WIRESSH_PRECONDITION(received && role_.isServer(), "reply out of order");
    // The server builds its protection when the reply goes out, whereas the client does so on
    // reading it. Both then stand in KeysExchanged and share the NEWKEYS steps.
    auto protection = received->negotiated.negotiatedProtection.make(received->result.keys);
    state_ = KeysExchanged{received->result, std::move(protection), received->negotiated};
}

// Mirrors handleNewKeys: the first of the two NEWKEYS moves to a halfway state, the second to
// Complete. Calling it before KeysExchanged breaks the precondition.
std::shared_ptr<WireSSHTransportProtection> SSHKeyExchangeStateMachine::sendNewKeys()
{
    if (auto* keys = std::get_if<KeysExchanged>(&state_)) {
        auto protection = keys->protection;
        state_ = NewKeysSent{keys->result, protection, keys->negotiated};
        return protection;
    }
    auto* received = std::get_if<NewKeysReceived>(&state_);
    WIRESSH_PRECONDITION(received, "NEWKEYS before the keys exist");
    auto protection = received->protection;
    state_ = Complete{received->result};
    return protection;
}

std::optional<ByteBuffer> SSHKeyExchangeStateMachine::keyExchangeResult() const
{
    return std::visit(
        [](const auto& s) -> std::optional<ByteBuffer> {
            // The test is made at compile time for each state type, so having a member named
            // result is what makes a state report the session identifier. Renaming that member
            // would quietly turn the answer into nullopt.
            if constexpr (requires { s.result; }) return s.result.sessionID;
            return std::nullopt;
        },
        state_);
}

// Gives a value from the end of negotiation until NEWKEYS has passed both ways. Complete is given
// the result alone, so callers that need the negotiated names must read them before then.
std::optional<SSHKeyExchangeStateMachine::NegotiationResult> SSHKeyExchangeStateMachine::negotiation() const
{
    return std::visit(
        [](const auto& s) -> std::optional<NegotiationResult> {
            if constexpr (requires { s.negotiated; }) return s.negotiated;
            return std::nullopt;
        },
        state_);
}

} // namespace wiressh
