#pragma once

namespace wiressh {

// A P-256 signing key held in dedicated hardware, of which only a handle is
// kept. No such hardware is reachable on this platform, so the type exists
// for the private-key kind but nothing can make one.
class SecureEnclaveP256Key {
public:
    SecureEnclaveP256Key() = delete;
};

} // namespace wiressh
