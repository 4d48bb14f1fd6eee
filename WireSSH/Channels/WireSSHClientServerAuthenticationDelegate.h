#pragma once

#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/Wire/SSHPromise.h"

namespace wiressh {

// Accepts or refuses the server's host key, once per key exchange. Our
// NEWKEYS is held until the promise succeeds; failing it ends the connection.
class WireSSHClientServerAuthenticationDelegate {
public:
    virtual ~WireSSHClientServerAuthenticationDelegate() = default;
    virtual void validateHostKey(const WireSSHPublicKey& hostKey, SSHPromise<void> validationCompletePromise) = 0;
};

} // namespace wiressh
