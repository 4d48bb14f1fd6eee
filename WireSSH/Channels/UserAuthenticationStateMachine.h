#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Channels/SSHConnectionRole.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationOutcome.h"
#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/SSHPromise.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace wiressh {

// The password that answers keyboard-interactive prompts for the offer in
// flight; replaced for every offer so an answer never leaks to the next one.
struct VorelKeyboardInteractivePasswordBox {
    std::optional<std::string> password;
};

// The role's user-authentication delegate.
using WireSSHUserAuthDelegate = std::variant<std::shared_ptr<WireSSHServerUserAuthenticationDelegate>,
                                             std::shared_ptr<WireSSHClientUserAuthenticationDelegate>>;

// The "ssh-userauth" service of one connection, for either role. Never writes
// bytes: inbound steps return what to answer (now or through a future), and
// outbound checks move the state as messages leave.
class UserAuthenticationStateMachine {
public:
    struct AwaitingResponses { int count = 0; friend bool operator==(const AwaitingResponses&, const AwaitingResponses&) = default; };
    struct Idle { friend bool operator==(const Idle&, const Idle&) = default; };
    struct AwaitingServiceAcceptance { friend bool operator==(const AwaitingServiceAcceptance&, const AwaitingServiceAcceptance&) = default; };
    struct AwaitingNextRequest { friend bool operator==(const AwaitingNextRequest&, const AwaitingNextRequest&) = default; };
    struct AuthenticationSucceeded { friend bool operator==(const AuthenticationSucceeded&, const AuthenticationSucceeded&) = default; };
    struct AuthenticationFailed { friend bool operator==(const AuthenticationFailed&, const AuthenticationFailed&) = default; };
    using State = std::variant<AwaitingResponses, Idle, AwaitingServiceAcceptance, AwaitingNextRequest,
                               AuthenticationSucceeded, AuthenticationFailed>;

    using RequestFuture = SSHFuture<std::optional<SSHMessage::UserAuthRequestMessage>>;
    using ResponseFuture = SSHFuture<WireSSHUserAuthenticationResponseMessage>;

    UserAuthenticationStateMachine(const SSHConnectionRole& role, SSHExecutor executor, ByteBuffer sessionID);

    bool isClient() const noexcept;
    const State& state() const noexcept { return state_; }

    // Inbound.
    std::optional<std::string> beginAuthentication();
    std::optional<std::string> receiveServiceRequest(const SSHMessage::ServiceRequestMessage& message);
    std::optional<RequestFuture> receiveServiceAccept(const SSHMessage::ServiceAcceptMessage& message);
    std::optional<ResponseFuture> receiveUserAuthRequest(const SSHMessage::UserAuthRequestMessage& message);
    std::optional<RequestFuture> receiveUserAuthFailure(const SSHMessage::UserAuthFailureMessage& message);
    void receiveUserAuthSuccess();
    void receiveUserAuthBanner(const SSHMessage::UserAuthBannerMessage& message);
    std::vector<std::string> receiveUserAuthInfoRequest(const SSHMessage::UserAuthInfoRequestMessage& message);

    // Outbound checks; a call the library's own flow never makes stops the program.
    void sendServiceRequest(const SSHMessage::ServiceRequestMessage& message);
    void sendServiceAccept(const SSHMessage::ServiceAcceptMessage& message);
    void sendUserAuthRequest(const SSHMessage::UserAuthRequestMessage& message);
    void sendUserAuthFailure(const SSHMessage::UserAuthFailureMessage& message);
    void sendUserAuthSuccess();
    void sendUserAuthBanner(const SSHMessage::UserAuthBannerMessage& message);
    void sendUserAuthPKOK(const SSHMessage::UserAuthPKOKMessage& message);

private:
    RequestFuture requestNextAuthentication(WireSSHAvailableUserAuthenticationMethods availableMethods);
    ResponseFuture processUserAuthRequest(const SSHMessage::UserAuthRequestMessage& message);
    void countOneAnswer();

    State state_ = Idle{};
    WireSSHUserAuthDelegate delegate_;
    SSHExecutor executor_;
    ByteBuffer sessionID_;
    std::shared_ptr<VorelKeyboardInteractivePasswordBox> keyboardInteractivePasswordBox_;
};

} // namespace wiressh
