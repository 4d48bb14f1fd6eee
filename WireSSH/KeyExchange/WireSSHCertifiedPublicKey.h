#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/KeyExchange/WireSSHPublicKey.h"
#include "WireSSH/KeyExchange/WireSSHSignature.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wiressh {

using vorel::net::ByteBuffer;

// An OpenSSH certificate: a public key bound to metadata and signed by an
// authority key. A value with copy on write: copies share one storage until a
// field is replaced.
class WireSSHCertifiedPublicKey {
public:
    struct CertificateType {
        std::uint32_t rawValue;
        static const CertificateType user; // 1
        static const CertificateType host; // 2
        // "WireSSHCertifiedPublicKey.CertificateType.user", ".host" or "(rawValue: N)".
        std::string description() const;
        friend bool operator==(CertificateType, CertificateType) = default;
    };

    using OptionMap = std::map<std::string, std::string>;

    // Throws WireSSHError invalidCertificate when `key` or `signatureKey` is
    // itself certified. `key` must not be an RSA key.
    WireSSHCertifiedPublicKey(ByteBuffer nonce, std::uint64_t serial, CertificateType type, WireSSHPublicKey key,
                              std::string keyID, std::vector<std::string> validPrincipals, std::uint64_t validAfter,
                              std::uint64_t validBefore, OptionMap criticalOptions, OptionMap extensions,
                              WireSSHPublicKey signatureKey, WireSSHSignature signature);

    const ByteBuffer& nonce() const noexcept { return backing_->nonce; }
    std::uint64_t serial() const noexcept { return backing_->serial; }
    CertificateType type() const noexcept { return backing_->type; }
    const WireSSHPublicKey& key() const noexcept { return backing_->key; }
    const std::string& keyID() const noexcept { return backing_->keyID; }
    const std::vector<std::string>& validPrincipals() const noexcept { return backing_->validPrincipals; }
    std::uint64_t validAfter() const noexcept { return backing_->validAfter; }
    std::uint64_t validBefore() const noexcept { return backing_->validBefore; }
    const OptionMap& criticalOptions() const noexcept { return backing_->criticalOptions; }
    const OptionMap& extensions() const noexcept { return backing_->extensions; }
    const WireSSHPublicKey& signatureKey() const noexcept { return backing_->signatureKey; }
    const WireSSHSignature& signature() const noexcept { return backing_->signature; }

    void setNonce(ByteBuffer nonce) { mutableBacking().nonce = std::move(nonce); }
    void setSerial(std::uint64_t serial) { mutableBacking().serial = serial; }
    void setType(CertificateType type) { mutableBacking().type = type; }
    // Neither key may be certified (a caller's error).
    void setKey(WireSSHPublicKey key);
    void setKeyID(std::string keyID) { mutableBacking().keyID = std::move(keyID); }
    void setValidPrincipals(std::vector<std::string> principals) { mutableBacking().validPrincipals = std::move(principals); }
    void setValidAfter(std::uint64_t seconds) { mutableBacking().validAfter = seconds; }
    void setValidBefore(std::uint64_t seconds) { mutableBacking().validBefore = seconds; }
    void setCriticalOptions(OptionMap options) { mutableBacking().criticalOptions = std::move(options); }
    void setExtensions(OptionMap extensions) { mutableBacking().extensions = std::move(extensions); }
    void setSignatureKey(WireSSHPublicKey key);
    void setSignature(WireSSHSignature signature) { mutableBacking().signature = std::move(signature); }

    // "ssh-ed25519-cert-v01@openssh.com", ... by the kind of `key`.
    std::string_view certificateName() const;

    // Verifies with the certified key; the authority plays no part.
    bool isValidSignature(const WireSSHSignature& signature, const ByteBuffer& message) const noexcept;

    // Checks the certificate against what a verifier expects and returns its
    // critical options; throws WireSSHError invalidCertificate otherwise.
    OptionMap validate(std::string_view principal, CertificateType type,
                       const std::vector<WireSSHPublicKey>& allowedAuthorityKeys,
                       const std::vector<std::string>& acceptableCriticalOptions) const;
    // The same at a given time, in whole seconds since the Unix epoch.
    OptionMap validate(std::string_view principal, CertificateType type,
                       const std::vector<WireSSHPublicKey>& allowedAuthorityKeys,
                       const std::vector<std::string>& acceptableCriticalOptions, std::uint64_t now) const;

    std::string debugDescription() const;
    void hash(Hasher& hasher) const;
    friend bool operator==(const WireSSHCertifiedPublicKey& a, const WireSSHCertifiedPublicKey& b) noexcept;

private:
    struct Backing {
        ByteBuffer nonce;
        std::uint64_t serial;
        CertificateType type;
        WireSSHPublicKey key;
        std::string keyID;
        std::vector<std::string> validPrincipals;
        std::uint64_t validAfter;
        std::uint64_t validBefore;
        OptionMap criticalOptions;
        OptionMap extensions;
        WireSSHPublicKey signatureKey;
        WireSSHSignature signature;
    };
    Backing& mutableBacking();

    std::shared_ptr<Backing> backing_;
};

inline constexpr WireSSHCertifiedPublicKey::CertificateType WireSSHCertifiedPublicKey::CertificateType::user{1};
inline constexpr WireSSHCertifiedPublicKey::CertificateType WireSSHCertifiedPublicKey::CertificateType::host{2};

// The base key's algorithm name for one of the four certificate names; nothing otherwise.
std::optional<std::string_view> baseKeyPrefixForCertificateName(std::string_view certificateName) noexcept;

// Reads the fields after the certificate name. Nothing when the certificate is
// cut short (the caller rewinds); WireSSHError for malformed contents.
std::optional<WireSSHCertifiedPublicKey> readSSHCertifiedKeyBody(ByteBuffer& buffer, std::string_view certificateName);

// The whole certificate (name through signature) / the signed part (name
// through the authority key). Both return the bytes written.
std::size_t writeSSHCertifiedKey(ByteBuffer& buffer, const WireSSHCertifiedPublicKey& certificate);
std::size_t writeSSHCertificateSignedPart(ByteBuffer& buffer, const WireSSHCertifiedPublicKey& certificate);

} // namespace wiressh

template <>
struct std::hash<wiressh::WireSSHCertifiedPublicKey> {
    std::size_t operator()(const wiressh::WireSSHCertifiedPublicKey& certificate) const noexcept;
};
