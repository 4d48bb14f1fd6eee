#pragma once

#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/OpenSSLSupport.h"

namespace wiressh {

// An Ed25519 public key: 32 raw bytes.
class Ed25519PublicKey {
public:
    // Throws WireSSHCryptoError for anything but 32 bytes.
    explicit Ed25519PublicKey(ByteView rawRepresentation);

    const Bytes& rawRepresentation() const noexcept { return raw_; }
    // Ed25519 verification over the message itself; false for any refusal.
    bool isValidSignature(ByteView signature, ByteView message) const noexcept;

    friend bool operator==(const Ed25519PublicKey& a, const Ed25519PublicKey& b) noexcept { return a.raw_ == b.raw_; }

private:
    Bytes raw_;
    openssl::PKey key_;
};

} // namespace wiressh
