/*
 * Answers each authentication request with a failure before the call returns, so no request is
 * left pending. It still advertises the full set of methods, so the refusal comes from the answer
 * and not from an empty offer.
 */
#pragma once

#include "WireSSH/Channels/WireSSHServerUserAuthenticationDelegate.h"

namespace wiressh {

// A server delegate that refuses every request.
class DenyAllServerAuthDelegate final : public WireSSHServerUserAuthenticationDelegate {
public:
    WireSSHAvailableUserAuthenticationMethods supportedAuthenticationMethods() const override
    {
        return WireSSHAvailableUserAuthenticationMethods::all();
    }
    void requestReceived(const WireSSHUserAuthenticationRequest&,
                         SSHPromise<WireSSHUserAuthenticationOutcome> responsePromise) override
    {
        responsePromise.succeed(WireSSHUserAuthenticationOutcome::failure());
    }
};

} // namespace wiressh
