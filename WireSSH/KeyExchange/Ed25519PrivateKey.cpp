/*
 * Makes Ed25519 signing keys, either fresh or from a seed, and signs with them. Both routes pass
 * the library handle through a null check into the private constructor, which reads the public
 * half back from the key, so the two halves cannot disagree.
 */
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"

#include "WireSSH/KeyExchange/WireSSHCryptoError.h"

namespace wiressh {

namespace {
openssl::PKey checked(EVP_PKEY* key)
{
    if (!key) throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
    return openssl::adopt(key);
}

Ed25519PublicKey publicOf(const openssl::PKey& key)
{
    Bytes raw(32);
    // The length goes in as the buffer size and comes back as the number of bytes written.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != 32) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::invalidKeyEncoding, openssl::lastErrorText());
    }
    return Ed25519PublicKey(raw);
}

openssl::PKey fromSeed(ByteView seed)
{
    if (seed.size() != 32) {
        throw WireSSHCryptoError(WireSSHCryptoError::ErrorType::incorrectKeySize,
                                 "an Ed25519 private key has 32 bytes, not " + std::to_string(seed.size()));
    }
    return checked(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}
} // namespace

// publicOf reads key_, which works because key_ is declared before publicKey_ and is therefore
// initialised first.
Ed25519PrivateKey::Ed25519PrivateKey(openssl::PKey key) : key_(std::move(key)), publicKey_(publicOf(key_)) {}

Ed25519PrivateKey::Ed25519PrivateKey(ByteView seed) : Ed25519PrivateKey(fromSeed(seed)) {}

Ed25519PrivateKey Ed25519PrivateKey::generate()
{
    return Ed25519PrivateKey(checked(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")));
}

Bytes Ed25519PrivateKey::signature(ByteView message) const
{
    return openssl::sign(key_.get(), {}, message);
}

} // namespace wiressh
