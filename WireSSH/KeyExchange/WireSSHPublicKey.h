#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Bytes.h"
#include "WireSSH/KeyExchange/ECDSAPublicKey.h"
#include "WireSSH/KeyExchange/Ed25519PublicKey.h"
#include "WireSSH/KeyExchange/VorelRSAPublicKey.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace wiressh {

using vorel::net::ByteBuffer;
class Hasher;
class WireSSHCertifiedPublicKey;
class WireSSHSignature;

// A public key: a server's host key, a user key, the key and the signing key
// inside a certificate, or a known-hosts entry. Immutable; cheap to copy.
class WireSSHPublicKey {
public:
    enum class Kind { ed25519, ecdsaP256, ecdsaP384, ecdsaP521, certified, rsa };

    // A certificate is held as a shared reference to one immutable value.
    using BackingKey =
        std::variant<Ed25519PublicKey, ECDSAPublicKey, std::shared_ptr<const WireSSHCertifiedPublicKey>, VorelRSAPublicKey>;

    explicit WireSSHPublicKey(Ed25519PublicKey key) : backing_(std::move(key)) {}
    explicit WireSSHPublicKey(ECDSAPublicKey key) : backing_(std::move(key)) {}
    explicit WireSSHPublicKey(VorelRSAPublicKey key) : backing_(std::move(key)) {}
    explicit WireSSHPublicKey(const WireSSHCertifiedPublicKey& certificate);

    Kind kind() const noexcept;
    const BackingKey& backingKey() const noexcept { return backing_; }
    // The certificate of a certified key; null for every other kind.
    const WireSSHCertifiedPublicKey* certificate() const noexcept;

    // The algorithm name: "ssh-ed25519", "ecdsa-sha2-nistp256", ..., "ssh-rsa",
    // or the certificate name by the inner key's kind.
    std::string keyPrefix() const;

    // "<keyPrefix> <base64 of the wire form>", no comment, no line end.
    std::string openSSHPublicKeyText() const;
    // Parses such a line (a trailing comment is allowed and ignored); throws
    // WireSSHError invalidOpenSSHPublicKey, or the reader's own errors.
    static WireSSHPublicKey initOpenSSHPublicKey(std::string_view line);

    // Checks a signature over the buffer's readable bytes. A signature of a
    // kind the key does not accept, or one that does not verify, gives false.
    bool isValidSignature(const WireSSHSignature& signature, const ByteBuffer& message) const noexcept;
    // The same over the bytes of a digest (the exchange hash), which ECDSA and
    // RSA keys hash once more.
    bool isValidDigestSignature(const WireSSHSignature& signature, ByteView digest) const noexcept;

    std::string description() const;
    void hash(Hasher& hasher) const;
    friend bool operator==(const WireSSHPublicKey& a, const WireSSHPublicKey& b) noexcept;

private:
    BackingKey backing_;
};

// Appends the key's wire form (algorithm-name string first, no outer length).
std::size_t writeSSHHostKey(ByteBuffer& buffer, const WireSSHPublicKey& key);
// The same without the algorithm-name string; never given a certified key.
std::size_t writeSSHHostKeyBody(ByteBuffer& buffer, const WireSSHPublicKey& key);

// Reads a key's wire form. Nothing when the bytes run out; WireSSHError or the
// crypto library's error for malformed keys. The reader index moves only on
// success; bytes after the key are left alone.
std::optional<WireSSHPublicKey> readSSHHostKey(ByteBuffer& buffer);
// Reads the fields after the algorithm name; rewinds on nothing or an error.
std::optional<WireSSHPublicKey> readSSHHostKeyBody(ByteBuffer& buffer, std::string_view algorithmName);
std::optional<WireSSHPublicKey> readSSHHostKeyBody(ByteBuffer& buffer, const ByteBuffer& algorithmName);

// The largest RSA modulus a peer may send: verification time grows with the
// modulus, so a hostile server must not pick it freely.
inline constexpr std::size_t maximumRSAModulusBytes = 16384 / 8;
inline constexpr std::size_t minimumRSAModulusBytes = 128;

} // namespace wiressh

template <>
struct std::hash<wiressh::WireSSHPublicKey> {
    std::size_t operator()(const wiressh::WireSSHPublicKey& key) const noexcept;
};
