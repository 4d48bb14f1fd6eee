#pragma once

#include "WireSSH/Wire/SSHAESGCMNonce.h"
#include "WireSSH/Wire/WireSSHTransportProtection.h"

#include <memory>

struct evp_cipher_ctx_st;

namespace wiressh {

// AES-GCM packet protection: the packet length travels in clear as the
// additional data, everything after it is encrypted, and a 16-byte tag
// follows. The nonces count packets, so sequence numbers play no part.
//
// Cannot serve alone: the concrete schemes give the key size and the names.
class AESGCMTransportProtection : public WireSSHTransportProtection {
public:
    ~AESGCMTransportProtection() override;

    std::size_t cipherBlockSize() const override { return 16; }
    std::size_t macBytes() const override { return 16; }
    bool lengthEncrypted() const override { return false; }

    void updateKeys(const WireSSHSessionKeys& keys) override;
    void decryptFirstBlock(vorel::net::ByteBuffer&) override {}
    vorel::net::ByteBuffer decryptAndVerifyRemainingPacket(vorel::net::ByteBuffer& packet,
                                                           std::uint32_t sequenceNumber) override;
    void encryptPacket(vorel::net::ByteBuffer& buffer, std::uint32_t sequenceNumber) override;

    const SSHAESGCMNonce& outboundNonce() const noexcept { return outboundNonce_; }
    const SSHAESGCMNonce& inboundNonce() const noexcept { return inboundNonce_; }

protected:
    AESGCMTransportProtection(const WireSSHSessionKeys& keys, std::size_t encryptionKeySize);

private:
    struct CtxFree { void operator()(evp_cipher_ctx_st* ctx) const; };
    // Expands the keys once; each packet then only sets its nonce.
    void prepareContexts();

    std::size_t encryptionKeySize_;
    SymmetricKey outboundEncryptionKey_;
    SymmetricKey inboundEncryptionKey_;
    SSHAESGCMNonce outboundNonce_;
    SSHAESGCMNonce inboundNonce_;
    std::unique_ptr<evp_cipher_ctx_st, CtxFree> sealContext_;
    std::unique_ptr<evp_cipher_ctx_st, CtxFree> openContext_;
};

} // namespace wiressh
