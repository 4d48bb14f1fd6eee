#pragma once

#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/ECCurve.h"
#include "WireSSH/KeyExchange/ECDSAPublicKey.h"
#include "WireSSH/KeyExchange/OpenSSLSupport.h"

namespace wiressh {

// An ECDSA signing key on one of the NIST curves. The secret stays inside the crypto library.
class ECDSAPrivateKey {
public:
    static ECDSAPrivateKey generate(ECCurve curve);
    // From the private scalar and the public point (both held in key files);
    // throws WireSSHCryptoError when they are malformed or do not belong together.
    ECDSAPrivateKey(ECCurve curve, ByteView scalar, ByteView x963PublicPoint);

    ECCurve curve() const noexcept { return publicKey_.curve(); }
    ECDSAPublicKey publicKey() const { return publicKey_; }
    // ECDSA over the curve's hash of the message, in the fixed-width form (r then s).
    Bytes signature(ByteView message) const;

private:
    ECDSAPrivateKey(openssl::PKey key, ECDSAPublicKey publicKey);

    openssl::PKey key_;
    ECDSAPublicKey publicKey_;
};

} // namespace wiressh
