/*
 * Keeps the order of SSH user authentication for one connection, as client or server. A client
 * goes from the service request to its acceptance, then alternates between sending a request and
 * receiving a failure until success. A server accepts the service, then counts requests in and
 * answers out. Receive methods throw a protocol violation when the peer breaks the order, while
 * send methods treat a wrong order as a broken precondition. The delegates decide asynchronously,
 * so their results come back as futures, and the caller must report each message it sends through
 * the matching send method.
 */
#include "WireSSH/Channels/UserAuthenticationStateMachine.h"

#include "WireSSH/Channels/UserAuthenticationMethod.h"
#include "WireSSH/Precondition.h"
#include "WireSSH/WireSSHError.h"

namespace wiressh {

namespace {

using U = SSHMessage::UserAuthRequestMessage;
using Response = WireSSHUserAuthenticationResponseMessage;

WireSSHError violation(const std::string& text) { return WireSSHError::protocolViolation("userauth", text); }

std::string rendered(const SSHMessage& message) { return message.description(); }

// The kind of delegate returned also records the side: isClient() looks at nothing else.
WireSSHUserAuthDelegate delegateFor(const SSHConnectionRole& role)
{
    if (role.isClient()) return role.clientConfiguration().userAuthDelegate;
    return role.serverConfiguration().userAuthDelegate;
}

} // namespace

UserAuthenticationStateMachine::UserAuthenticationStateMachine(const SSHConnectionRole& role, SSHExecutor executor,
                                                               ByteBuffer sessionID)
    : delegate_(delegateFor(role)), executor_(std::move(executor)), sessionID_(std::move(sessionID))
{
}

bool UserAuthenticationStateMachine::isClient() const noexcept
{
    return std::holds_alternative<std::shared_ptr<WireSSHClientUserAuthenticationDelegate>>(delegate_);
}

// Gives a client the service name to request and a server nothing. The state moves only when the
// caller reports the message through sendServiceRequest, so a second call before that still
// passes.
std::optional<std::string> UserAuthenticationStateMachine::beginAuthentication()
{
    if (!isClient()) return std::nullopt;
    WIRESSH_PRECONDITION(std::holds_alternative<Idle>(state_), "authentication begins once");
    return std::string("ssh-userauth");
}

std::optional<std::string> UserAuthenticationStateMachine::receiveServiceRequest(const SSHMessage::ServiceRequestMessage& message)
{
    if (isClient()) throw violation("server sent service request: " + rendered(message));
    if (!std::holds_alternative<Idle>(state_)) throw violation("unexpected state for service request: " + rendered(message));
    if (message.service != "ssh-userauth") throw violation("unexpected service request: " + rendered(message));
    // The checks come first, so a rejected message leaves the state as it was. On a server this
    // state means that the acceptance has yet to be sent; sendServiceAccept ends it.
    state_ = AwaitingServiceAcceptance{};
    return message.service;
}

std::optional<UserAuthenticationStateMachine::RequestFuture>
UserAuthenticationStateMachine::receiveServiceAccept(const SSHMessage::ServiceAcceptMessage& message)
{
    if (!isClient()) throw violation("client sent service accept: " + rendered(message));
    if (!std::holds_alternative<AwaitingServiceAcceptance>(state_)) {
        throw violation("unsolicited service accept message: " + rendered(message));
    }
    if (message.service != "ssh-userauth") throw violation("unexpected service accept: " + rendered(message));
    state_ = AwaitingNextRequest{};
    // No failure message has listed the server's methods yet, so the delegate is told that all are
    // available.
    return requestNextAuthentication(WireSSHAvailableUserAuthenticationMethods::all());
}

std::optional<UserAuthenticationStateMachine::ResponseFuture>
UserAuthenticationStateMachine::receiveUserAuthRequest(const SSHMessage::UserAuthRequestMessage& message)
{
    if (message.service != "ssh-connection") throw violation("requested unsupported service: " + message.service);
    if (isClient()) throw violation("server sent user auth request");
    if (std::holds_alternative<AwaitingNextRequest>(state_)) {
        state_ = AwaitingResponses{1};
    } else if (auto* waiting = std::get_if<AwaitingResponses>(&state_)) {
        // A client may send further requests before the first is answered, so the server counts
        // them. Two requests in a row give 1, then 2, and two answers are needed before the state
        // returns to AwaitingNextRequest.
        waiting->count += 1;
    } else {
        throw violation("user auth request before service accepted");
    }
    return processUserAuthRequest(message);
}

std::optional<UserAuthenticationStateMachine::RequestFuture>
UserAuthenticationStateMachine::receiveUserAuthFailure(const SSHMessage::UserAuthFailureMessage& message)
{
    if (!isClient()) throw violation("client sent user auth failure");
    // On a client this state means that no request is outstanding, even if the delegate is still
    // working on its next offer.
    if (std::holds_alternative<AwaitingNextRequest>(state_)) throw violation("unsolicited auth failure message");
    const auto* waiting = std::get_if<AwaitingResponses>(&state_);
    if (!waiting) throw violation("server sent user auth failure unprompted");
    // Holds because sendUserAuthRequest sets the count to 1 and receiveUserAuthRequest, which
    // raises it, throws on a client.
    WIRESSH_PRECONDITION(waiting->count == 1, "a client has one request outstanding");
    state_ = AwaitingNextRequest{};
    // The methods named in the failure become the choice for the next offer, replacing the full
    // set used in the first round.
    return requestNextAuthentication(WireSSHAvailableUserAuthenticationMethods::fromNames(message.authentications));
}

void UserAuthenticationStateMachine::receiveUserAuthSuccess()
{
    if (!isClient()) throw violation("client sent user auth success");
    if (!std::holds_alternative<AwaitingResponses>(state_)) throw violation("unsolicited auth success message");
    state_ = AuthenticationSucceeded{};
}

// A banner may come at any point after the client has sent its service request and before success.
// It changes no state.
void UserAuthenticationStateMachine::receiveUserAuthBanner(const SSHMessage::UserAuthBannerMessage&)
{
    if (!isClient()) throw violation("client sent user auth banner");
    if (std::holds_alternative<Idle>(state_) || std::holds_alternative<AuthenticationSucceeded>(state_)) {
        throw violation("server sent user auth banner at the wrong time");
    }
}

std::vector<std::string>
UserAuthenticationStateMachine::receiveUserAuthInfoRequest(const SSHMessage::UserAuthInfoRequestMessage& message)
{
    if (!isClient()) throw violation("client sent a keyboard-interactive prompt");
    if (!std::holds_alternative<AwaitingResponses>(state_)) throw violation("unsolicited keyboard-interactive prompt");
    // The box exists once an offer has been asked for, but it holds a password only if that
    // round's offer was keyboard-interactive.
    if (!keyboardInteractivePasswordBox_ || !keyboardInteractivePasswordBox_->password) {
        throw violation("keyboard-interactive prompt received without an offer");
    }
    std::vector<std::string> responses;
    responses.reserve(message.prompts.size());
    for (const auto& prompt : message.prompts) {
        // One response per prompt, in the same order. A prompt whose input may be shown gets an
        // empty answer and a hidden one gets the password: a shown prompt followed by a hidden one
        // yields an empty string, then the password.
        responses.push_back(prompt.echo ? std::string() : *keyboardInteractivePasswordBox_->password);
    }
    // The state stays AwaitingResponses, so the server may send more prompts before it decides,
    // and the same password answers them.
    return responses;
}

void UserAuthenticationStateMachine::sendServiceRequest(const SSHMessage::ServiceRequestMessage& message)
{
    WIRESSH_PRECONDITION(isClient() && std::holds_alternative<Idle>(state_) && message.service == "ssh-userauth",
                         "service request out of order");
    // Set when the request is sent, so that an acceptance arriving earlier is rejected as
    // unsolicited.
    state_ = AwaitingServiceAcceptance{};
}

void UserAuthenticationStateMachine::sendServiceAccept(const SSHMessage::ServiceAcceptMessage& message)
{
    WIRESSH_PRECONDITION(!isClient() && std::holds_alternative<AwaitingServiceAcceptance>(state_)
                             && message.service == "ssh-userauth",
                         "service accept out of order");
    state_ = AwaitingNextRequest{};
}

void UserAuthenticationStateMachine::sendUserAuthRequest(const SSHMessage::UserAuthRequestMessage&)
{
    WIRESSH_PRECONDITION(isClient() && std::holds_alternative<AwaitingNextRequest>(state_), "request out of order");
    // The count starts at 1 and a client cannot send another request until a failure has brought
    // it back to AwaitingNextRequest.
    state_ = AwaitingResponses{1};
}

// Takes one request off the server's count. With three outstanding, the answers lead to 2, then 1,
// then AwaitingNextRequest.
void UserAuthenticationStateMachine::countOneAnswer()
{
    auto* waiting = std::get_if<AwaitingResponses>(&state_);
    WIRESSH_PRECONDITION(!isClient() && waiting, "answer without a request");
    if (waiting->count <= 1) {
        state_ = AwaitingNextRequest{};
    } else {
        waiting->count -= 1;
    }
}

void UserAuthenticationStateMachine::sendUserAuthFailure(const SSHMessage::UserAuthFailureMessage&) { countOneAnswer(); }

// Confirming that a key is acceptable answers the request without logging the user in; the client
// has to follow with a signed request, which is counted anew.
void UserAuthenticationStateMachine::sendUserAuthPKOK(const SSHMessage::UserAuthPKOKMessage&) { countOneAnswer(); }

void UserAuthenticationStateMachine::sendUserAuthSuccess()
{
    WIRESSH_PRECONDITION(!isClient() && std::holds_alternative<AwaitingResponses>(state_), "success without a request");
    // Success is final whatever the count, so requests still outstanding are dropped from the
    // state along with it.
    state_ = AuthenticationSucceeded{};
}

void UserAuthenticationStateMachine::sendUserAuthBanner(const SSHMessage::UserAuthBannerMessage&)
{
    // A server may send its banner as soon as it has received the service request, even before
    // accepting it, and until success.
    WIRESSH_PRECONDITION(!isClient() && !std::holds_alternative<Idle>(state_)
                             && !std::holds_alternative<AuthenticationSucceeded>(state_),
                         "banner out of order");
}

UserAuthenticationStateMachine::RequestFuture
UserAuthenticationStateMachine::requestNextAuthentication(WireSSHAvailableUserAuthenticationMethods availableMethods)
{
    SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> promise(executor_);
    const auto& delegate = std::get<std::shared_ptr<WireSSHClientUserAuthenticationDelegate>>(delegate_);
    auto box = std::make_shared<VorelKeyboardInteractivePasswordBox>();
    // Each round gets a fresh box, so a password from an earlier offer cannot answer prompts in a
    // later round.
    keyboardInteractivePasswordBox_ = box;
    auto future = promise.future().map(
        [box, sessionID = sessionID_](const std::optional<WireSSHUserAuthenticationOffer>& offer)
            -> std::optional<SSHMessage::UserAuthRequestMessage> {
            // With no offer there is no request to send, and the future carries an empty value.
            if (!offer) return std::nullopt;
            if (const auto* interactive = std::get_if<WireSSHUserAuthenticationOffer::KeyboardInteractive>(&offer->offer)) {
                box->password = interactive->password.password;
            }
            return userAuthRequestFromOffer(*offer, sessionID);
        });
    // Called last, with the mapping already attached, so a delegate that answers at once, as
    // SimplePasswordDelegate does, takes the same path as one that answers later.
    delegate->nextAuthenticationType(availableMethods, promise);
    return future;
}

UserAuthenticationStateMachine::ResponseFuture
UserAuthenticationStateMachine::processUserAuthRequest(const SSHMessage::UserAuthRequestMessage& message)
{
    const auto& delegate = std::get<std::shared_ptr<WireSSHServerUserAuthenticationDelegate>>(delegate_);
    // Puts the request to the delegate and maps its outcome to a response message. The lambda
    // itself may capture by reference because it runs only within this call.
    auto ask = [&](WireSSHUserAuthenticationRequest::Request request) {
        SSHPromise<WireSSHUserAuthenticationOutcome> promise(executor_);
        auto future = promise.future();
        delegate->requestReceived(WireSSHUserAuthenticationRequest(message.username, message.service, std::move(request)), promise);
        // Read after the delegate has seen the request, so changes it makes during that call are
        // included. The mapping keeps its own copy since it may run after this function has
        // returned.
        const auto supported = delegate->supportedAuthenticationMethods();
        return future.map([supported](const WireSSHUserAuthenticationOutcome& outcome) {
            return Response::from(outcome, supported);
        });
    };
    auto answered = [&](Response response) { return ResponseFuture::succeeded(executor_, std::move(response)); };
    // An ordinary failure that lists the methods the client may try. The false says that this is
    // not a partial success.
    auto refused = [&] {
        return answered({SSHMessage::UserAuthFailureMessage{delegate->supportedAuthenticationMethods().methodNames(), false}});
    };

    if (const auto* password = std::get_if<U::Password>(&message.method)) {
        return ask(WireSSHUserAuthenticationRequest::Password{password->password});
    }
    if (std::holds_alternative<U::None>(message.method)) return ask(WireSSHUserAuthenticationRequest::None{});
    if (std::holds_alternative<U::KeyboardInteractive>(message.method)) {
        // Reported as a failed future, unlike a refused key, which gets a failure message and lets
        // the client go on.
        return ResponseFuture::failed(executor_, std::make_exception_ptr(WireSSHError::protocolViolation(
                                                     "user auth", "keyboard-interactive is not offered by this server")));
    }
    const auto& publicKey = std::get<U::PublicKey>(message.method);
    const auto* known = std::get_if<U::KnownPublicKey>(&publicKey.type);
    if (!known) return refused();
    // Without a signature the client is only asking whether the key is worth signing with. The
    // answer is yes for each known key, and the delegate is not consulted at this point.
    if (!known->signature) return answered({SSHMessage::UserAuthPKOKMessage{known->publicKey}});
    // Rebuilt from this side's own session identifier, so a signature made for a different session
    // does not match.
    const auto payload = userAuthSignablePayload(sessionID_, message.username, message.service, known->publicKey);
    if (!known->publicKey.isValidSignature(*known->signature, payload)) return refused();
    // The delegate sees a public key only after its signature has been verified; what remains for
    // it to decide is whether that key may log in as this user.
    return ask(WireSSHUserAuthenticationRequest::PublicKey{known->publicKey});
}

} // namespace wiressh
