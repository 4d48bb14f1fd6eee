/*
 * Lets a server decide logins through an interface that names the acceptable methods and takes
 * each request with a promise for the verdict.
 */
#pragma once

#include "WireSSH/Channels/WireSSHAvailableUserAuthenticationMethods.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationOutcome.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationRequest.h"
#include "WireSSH/Wire/SSHPromise.h"

namespace wiressh {

// Judges a server's user-authentication requests.
class WireSSHServerUserAuthenticationDelegate {
public:
    virtual ~WireSSHServerUserAuthenticationDelegate() = default;
    // The methods a FAILURE lists.
    virtual WireSSHAvailableUserAuthenticationMethods supportedAuthenticationMethods() const = 0;
    // Returns nothing; the verdict travels through responsePromise, so it can be given after this
    // call has ended.
    virtual void requestReceived(const WireSSHUserAuthenticationRequest& request,
                                 SSHPromise<WireSSHUserAuthenticationOutcome> responsePromise) = 0;
};

} // namespace wiressh
