/*
 * Hashes an RSA key, each number after its length, so the boundary between them counts.
 */
#include "WireSSH/KeyExchange/VorelRSAPublicKey.h"

#include "WireSSH/Wire/Hasher.h"

namespace wiressh {

void VorelRSAPublicKey::hash(Hasher& hasher) const
{
    hasher.combine(modulus.size());
    hasher.combine(modulus);
    hasher.combine(exponent.size());
    hasher.combine(exponent);
}

} // namespace wiressh
