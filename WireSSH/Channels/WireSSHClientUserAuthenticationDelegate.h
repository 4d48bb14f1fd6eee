#pragma once

#include "WireSSH/Channels/WireSSHAvailableUserAuthenticationMethods.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationOffer.h"
#include "WireSSH/Wire/SSHPromise.h"

#include <optional>

namespace wiressh {

// Chooses a client's next authentication offer. Called on the connection's
// thread; the promise may be completed then or later, from any thread. No
// offer means there is nothing more to try; failing the promise ends the
// connection with that error. Host-based offers are not allowed.
class WireSSHClientUserAuthenticationDelegate {
public:
    virtual ~WireSSHClientUserAuthenticationDelegate() = default;
    virtual void nextAuthenticationType(WireSSHAvailableUserAuthenticationMethods availableMethods,
                                        SSHPromise<std::optional<WireSSHUserAuthenticationOffer>> nextChallengePromise) = 0;
};

} // namespace wiressh
