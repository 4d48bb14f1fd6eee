/*
 * Wraps 32 raw bytes as an Ed25519 verification key, keeping the bytes for comparison and a
 * library handle for checking signatures. Construction throws unless both are in place, so later
 * calls can rely on the handle.
 */
#include "WireSSH/KeyExchange/Ed25519PublicKey.h"

#include "WireSSH/KeyExchange/WireSSHCryptoError.h"

namespace wiressh {

Ed25519PublicKey::Ed25519PublicKey(ByteView rawRepresentation) : raw_(rawRepresentation.begin(), rawRepresentation.end())
{
    if (raw_.size() != 32) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::incorrectKeySize,
                                 "an Ed25519 public key has 32 bytes, not " + std::to_string(raw_.size()));
    }
    key_ = openssl::adopt(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw_.data(), raw_.size()));
    if (!key_) throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
}

bool Ed25519PublicKey::isValidSignature(ByteView signature, ByteView message) const noexcept
{
    // The length test comes first, so a signature of another size never reaches the library.
    return signature.size() == 64 && openssl::verify(key_.get(), {}, signature, message);
}

} // namespace wiressh
