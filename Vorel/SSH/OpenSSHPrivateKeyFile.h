#pragma once

#include "WireSSH/KeyExchange/WireSSHPrivateKey.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorel {

// The signing material of one unencrypted OpenSSH private-key file, before it
// is handed to the SSH library. The bytes are wiped when the value goes away.
class OpenSSHPrivateKeyMaterial {
public:
    enum class Algorithm { ed25519, ecdsaP256, ecdsaP384, ecdsaP521 };

    OpenSSHPrivateKeyMaterial(Algorithm algorithm, std::vector<std::uint8_t> privateBytes,
                              std::vector<std::uint8_t> publicPoint = {});
    OpenSSHPrivateKeyMaterial(const OpenSSHPrivateKeyMaterial&) = default;
    OpenSSHPrivateKeyMaterial(OpenSSHPrivateKeyMaterial&&) = default;
    OpenSSHPrivateKeyMaterial& operator=(const OpenSSHPrivateKeyMaterial&) = default;
    OpenSSHPrivateKeyMaterial& operator=(OpenSSHPrivateKeyMaterial&&) = default;
    ~OpenSSHPrivateKeyMaterial();

    Algorithm algorithm() const noexcept { return algorithm_; }
    // Ed25519: the 32-byte seed. ECDSA: the private scalar at the curve's width
    // (32, 48 or 66 bytes).
    std::span<const std::uint8_t> privateBytes() const noexcept { return privateBytes_; }
    // ECDSA: the public point the file holds beside the scalar; empty for Ed25519.
    std::span<const std::uint8_t> publicPoint() const noexcept { return publicPoint_; }

private:
    Algorithm algorithm_;
    std::vector<std::uint8_t> privateBytes_;
    std::vector<std::uint8_t> publicPoint_;
};

// The base64 body of a key file: lines split at line feeds, spaces and tabs
// trimmed, marker lines ("-----...") and blank lines dropped, the rest joined
// and decoded strictly. Throws SSHKeyError::invalidFormat.
std::vector<std::uint8_t> decodeOpenSSHArmor(std::string_view text);

// Reads an "openssh-key-v1" file holding one unencrypted Ed25519 or ECDSA key.
// Throws SSHKeyError; which error wins follows the order of the checks: armour
// and magic, cipher, key count, check-ints, key type.
OpenSSHPrivateKeyMaterial readOpenSSHPrivateKeyMaterial(std::string_view text);

// The signing key of such a file for the SSH library. Throws SSHKeyError as
// above, or the library's crypto error when it refuses the key bytes (for an
// ECDSA file, also when its scalar and public point do not belong together).
wiressh::WireSSHPrivateKey parseOpenSSHPrivateKey(std::string_view text);

// The public-key blob of the file's first key; works for encrypted files and
// any key type. Throws SSHKeyError::invalidFormat.
std::vector<std::uint8_t> openSSHPublicKeyBlob(std::string_view text);

// "type base64" plus " comment" when the trimmed comment is not empty, for key
// types beginning with "ssh-", "ecdsa-" or "sk-". Throws SSHKeyError::invalidFormat.
std::string openSSHPublicKeyLine(std::string_view text, std::string_view comment);

// "SHA256:" and the unpadded base64 of the SHA-256 of the blob in the line's
// second word; nothing when the line has no second word or it is not base64.
std::optional<std::string> openSSHFingerprint(std::string_view publicKeyLine);

// The same fingerprint for a blob already decoded.
std::string sha256Fingerprint(std::span<const std::uint8_t> blob);

// An mpint body brought to exactly `width` bytes: leading zeros dropped while
// too long, zeros put in front while too short. Throws SSHKeyError::invalidFormat
// when it still does not fit.
std::vector<std::uint8_t> fixedWidthScalar(std::span<const std::uint8_t> scalar, std::size_t width);

} // namespace vorel
