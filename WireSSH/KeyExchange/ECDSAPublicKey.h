#pragma once

#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/ECCurve.h"
#include "WireSSH/KeyExchange/OpenSSLSupport.h"

namespace wiressh {

// An ECDSA public key on one of the NIST curves.
class ECDSAPublicKey {
public:
    // From the X9.63 uncompressed point (0x04, X, Y). Throws WireSSHCryptoError
    // for another length or form, or a point that is not on the curve.
    ECDSAPublicKey(ECCurve curve, ByteView x963Representation);

    ECCurve curve() const noexcept { return curve_; }
    const Bytes& x963Representation() const noexcept { return point_; }
    // X and Y without the 0x04 prefix.
    ByteView rawRepresentation() const noexcept { return ByteView(point_).subspan(1); }

    // ECDSA over the curve's hash of the message; the signature is the
    // fixed-width form, r then s, each scalarWidth bytes. False for any refusal.
    bool isValidSignature(ByteView fixedWidthSignature, ByteView message) const noexcept;

    friend bool operator==(const ECDSAPublicKey& a, const ECDSAPublicKey& b) noexcept
    {
        return a.curve_ == b.curve_ && a.point_ == b.point_;
    }

private:
    ECCurve curve_;
    Bytes point_;
    openssl::PKey key_;
};

// Converts between the fixed-width signature form and the DER form the crypto library uses.
Bytes ecdsaFixedWidthToDER(ByteView fixedWidth);
Bytes ecdsaDERToFixedWidth(ByteView der, std::size_t scalarWidth);

} // namespace wiressh
