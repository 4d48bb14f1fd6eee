#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/ECDSAPrivateKey.h"
#include "WireSSH/KeyExchange/Ed25519PrivateKey.h"
#include "WireSSH/KeyExchange/SecureEnclaveP256Key.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHSignature.h"

#include <string>
#include <variant>
#include <vector>

namespace wiressh {

using vorel::net::ByteBuffer;

// A key that can sign: the user's key in public-key authentication, or a
// server's host key. There is no RSA kind: RSA keys verify, never sign.
class WireSSHPrivateKey {
public:
    enum class Kind { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, secureEnclaveP256 };
    using BackingKey = std::variant<Ed25519PrivateKey, ECDSAPrivateKey, SecureEnclaveP256Key>;

    static WireSSHPrivateKey initEd25519Key(Ed25519PrivateKey key);
    // The curve must match the name (a caller's error otherwise).
    static WireSSHPrivateKey initP256Key(ECDSAPrivateKey key);
    static WireSSHPrivateKey initP384Key(ECDSAPrivateKey key);
    static WireSSHPrivateKey initP521Key(ECDSAPrivateKey key);
    // No initSecureEnclaveP256Key: no hardware-held key can exist here.

    Kind kind() const noexcept;
    const BackingKey& backingKey() const noexcept { return backing_; }

    WireSSHPublicKey publicKey() const;
    // Exactly one host-key algorithm name.
    std::vector<std::string> hostKeyAlgorithms() const;

    // Signs the buffer's readable bytes (ECDSA over the curve's hash of them).
    // The crypto library's errors pass through.
    WireSSHSignature signPayload(const ByteBuffer& payload) const;
    // Signs the digest's bytes as they are (ECDSA hashes them once more).
    WireSSHSignature signDigest(ByteView digest) const;

private:
    explicit WireSSHPrivateKey(BackingKey backing) : backing_(std::move(backing)) {}
    BackingKey backing_;
};

} // namespace wiressh
