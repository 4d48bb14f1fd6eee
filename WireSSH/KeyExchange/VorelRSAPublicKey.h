#pragma once

#include "WireSSH/Bytes.h"

namespace wiressh {

class Hasher;

// An RSA public key, for verifying only: the library never signs with RSA.
// Both numbers are unsigned big-endian, without leading zero bytes when read
// from the wire.
struct VorelRSAPublicKey {
    Bytes modulus;
    Bytes exponent;

    void hash(Hasher& hasher) const;
    friend bool operator==(const VorelRSAPublicKey&, const VorelRSAPublicKey&) = default;
};

} // namespace wiressh
