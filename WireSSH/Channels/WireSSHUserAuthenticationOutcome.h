/*
 * Carries a server's verdict on an authentication request and turns it into the reply to send. The
 * three verdicts fold into two kinds of reply in from(): a failure message, with its
 * partial-success flag set or clear, or Success.
 */
#pragma once

#include "WireSSH/Channels/WireSSHAvailableUserAuthenticationMethods.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <variant>

namespace wiressh {

// A server delegate's verdict on one request.
struct WireSSHUserAuthenticationOutcome {
    struct PartialSuccess { WireSSHAvailableUserAuthenticationMethods remainingMethods; };
    struct Success { };
    struct Failure { };
    std::variant<PartialSuccess, Success, Failure> value;

    static WireSSHUserAuthenticationOutcome success() { return {Success{}}; }
    static WireSSHUserAuthenticationOutcome failure() { return {Failure{}}; }
    static WireSSHUserAuthenticationOutcome partialSuccess(WireSSHAvailableUserAuthenticationMethods remaining)
    {
        return {PartialSuccess{remaining}};
    }
};

// What a server sends back for one request.
struct WireSSHUserAuthenticationResponseMessage {
    struct Success { };
    // The PKOK alternative is not produced by from().
    std::variant<SSHMessage::UserAuthFailureMessage, SSHMessage::UserAuthPKOKMessage, Success> value;

    static WireSSHUserAuthenticationResponseMessage from(const WireSSHUserAuthenticationOutcome& outcome,
                                                         WireSSHAvailableUserAuthenticationMethods supportedMethods)
    {
        if (const auto* partial = std::get_if<WireSSHUserAuthenticationOutcome::PartialSuccess>(&outcome.value)) {
            // Partial success goes out as a failure message with the flag true, listing what the
            // delegate says remains instead of supportedMethods.
            return {SSHMessage::UserAuthFailureMessage{partial->remainingMethods.methodNames(), true}};
        }
        if (std::holds_alternative<WireSSHUserAuthenticationOutcome::Success>(outcome.value)) return {Success{}};
        // Failure ends here, as the other two verdicts have returned above.
        return {SSHMessage::UserAuthFailureMessage{supportedMethods.methodNames(), false}};
    }
};

} // namespace wiressh
