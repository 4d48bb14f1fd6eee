#pragma once

#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/Ed25519PublicKey.h"
#include "WireSSH/KeyExchange/OpenSSLSupport.h"

namespace wiressh {

// An Ed25519 signing key. The secret stays inside the crypto library.
class Ed25519PrivateKey {
public:
    static Ed25519PrivateKey generate();
    // From the 32-byte seed (the form key files hold); throws WireSSHCryptoError.
    explicit Ed25519PrivateKey(ByteView seed);

    Ed25519PublicKey publicKey() const { return publicKey_; }
    // The 64-byte signature over the message itself.
    Bytes signature(ByteView message) const;

private:
    explicit Ed25519PrivateKey(openssl::PKey key);

    openssl::PKey key_;
    Ed25519PublicKey publicKey_;
};

} // namespace wiressh
