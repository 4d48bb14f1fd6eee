#pragma once

#include "SSH/AESCTRStream.h"
#include "SSH/HMACContext.h"
#include "SSH/LegacyCipherSpec.h"
#include "SSH/LegacyMACSpec.h"
#include "WireSSH/Wire/WireSSHTransportProtection.h"

#include <optional>
#include <string>
#include <vector>

namespace vorel {

// Classic SSH packet protection for servers without AES-GCM: the whole packet,
// length included, encrypted with AES in counter mode, and an HMAC over the
// sequence number and the plaintext packet after it in the clear. Each
// direction's key stream runs on over all packets until new keys arrive.
class AESCTRPacketProtection : public wiressh::WireSSHTransportProtection {
public:
    std::size_t cipherBlockSize() const override { return 16; }
    std::size_t macBytes() const override { return macLength_; }
    bool lengthEncrypted() const override { return true; }

    // Throws LegacyCipherError::badKeySize for encryption keys of the wrong size.
    void updateKeys(const wiressh::WireSSHSessionKeys& keys) override;
    // Decrypts the 4-byte length and refuses, before anything more is
    // buffered for the packet, a length above the transport's bound or one
    // that does not fill whole cipher blocks.
    void decryptFirstBlock(vorel::net::ByteBuffer& buffer) override;
    vorel::net::ByteBuffer decryptAndVerifyRemainingPacket(vorel::net::ByteBuffer& packet,
                                                           std::uint32_t sequenceNumber) override;
    void encryptPacket(vorel::net::ByteBuffer& buffer, std::uint32_t sequenceNumber) override;

protected:
    AESCTRPacketProtection(const evp_cipher_st* cipher, std::size_t keySize, const char* digest, std::size_t macLength,
                           const wiressh::WireSSHSessionKeys& keys);

private:
    const evp_cipher_st* cipher_;
    std::size_t keySize_;
    const char* digest_;
    std::size_t macLength_;
    std::optional<AESCTRStream> inbound_;
    std::optional<AESCTRStream> outbound_;
    std::optional<HMACContext> inboundMAC_;
    std::optional<HMACContext> outboundMAC_;
    // Bytes at the start of the current inbound packet already decrypted: 0 or 4.
    std::uint32_t firstBlockDecrypted_ = 0;
};

template <class Cipher, class MAC>
class AESCTRTransportProtection final : public AESCTRPacketProtection {
public:
    explicit AESCTRTransportProtection(const wiressh::WireSSHSessionKeys& keys)
        : AESCTRPacketProtection(Cipher::cipher(), Cipher::keySize, MAC::digest(), MAC::macLength, keys)
    {
    }

    static std::string cipherName() { return Cipher::name(); }
    static std::optional<std::string> macName() { return MAC::name(); }
    static std::size_t schemeCipherBlockSize() { return 16; }
    static wiressh::ExpectedKeySizes keySizes() { return {16, Cipher::keySize, MAC::keySize}; }
};

// The nine AES-CTR schemes in the order they are offered after the library's
// own: AES-256, AES-192, AES-128, each with HMAC-SHA-256, -SHA-512, -SHA-1.
const std::vector<wiressh::WireSSHTransportProtectionScheme>& legacyTransportProtections();

} // namespace vorel
