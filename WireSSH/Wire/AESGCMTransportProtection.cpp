/*
 * Seals and opens SSH packets with AES-GCM through OpenSSL, one context and one nonce per
 * direction. Keys are expanded into the contexts at construction and again by updateKeys; after
 * that each packet sets only its nonce, feeds the 4 length bytes as additional data and processes
 * the rest. A direction's nonce advances once its packet is sealed or verified, so both ends stay
 * in step only if packets are handled in order and none is skipped.
 */
#include "WireSSH/Wire/AESGCMTransportProtection.h"

#include "WireSSH/Wire/WireSSHCipherError.h"
#include "WireSSH/WireSSHError.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace wiressh {

using vorel::net::ByteBuffer;

namespace {

// A 32-byte key selects AES-256 and every other size AES-128, so the size must have passed
// checkKeySize first.
const EVP_CIPHER* cipherFor(std::size_t keySize)
{
    return keySize == 32 ? EVP_aes_256_gcm() : EVP_aes_128_gcm();
}

// Sizes are given in bytes but keys report bits: 16 expected bytes require a bitCount of 128.
void checkKeySize(const SymmetricKey& key, std::size_t expectedBytes)
{
    if (key.bitCount() != expectedBytes * 8) throw WireSSHError(WireSSHError::ErrorType::invalidKeySize);
}

} // namespace

// Defined here so that the header gets by with a forward declaration of the OpenSSL type.
void AESGCMTransportProtection::CtxFree::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

// The comma expression checks both key sizes before either key is copied into a member. The nonces
// check their own length and throw when an initial IV is not 12 bytes.
AESGCMTransportProtection::AESGCMTransportProtection(const WireSSHSessionKeys& keys, std::size_t encryptionKeySize)
    : encryptionKeySize_(encryptionKeySize)
    , outboundEncryptionKey_((checkKeySize(keys.outboundEncryptionKey, encryptionKeySize),
                              checkKeySize(keys.inboundEncryptionKey, encryptionKeySize),
                              keys.outboundEncryptionKey))
    , inboundEncryptionKey_(keys.inboundEncryptionKey)
    , outboundNonce_(keys.initialOutboundIV)
    , inboundNonce_(keys.initialInboundIV)
    , sealContext_(EVP_CIPHER_CTX_new())
    , openContext_(EVP_CIPHER_CTX_new())
{
    prepareContexts();
}

void AESGCMTransportProtection::prepareContexts()
{
    // The order matters to OpenSSL: the cipher first, then the nonce length, then the key, with
    // the nonce left unset until a packet comes. The first failing call stops the chain and
    // throws. Running this again on the same contexts replaces the old keys.
    const EVP_CIPHER* cipher = cipherFor(encryptionKeySize_);
    if (!sealContext_ || !openContext_
        || EVP_EncryptInit_ex(sealContext_.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(sealContext_.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_EncryptInit_ex(sealContext_.get(), nullptr, nullptr, outboundEncryptionKey_.bytes().data(), nullptr) != 1
        || EVP_DecryptInit_ex(openContext_.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(openContext_.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1
        || EVP_DecryptInit_ex(openContext_.get(), nullptr, nullptr, inboundEncryptionKey_.bytes().data(), nullptr) != 1) {
        throw WireSSHCipherError::operationFailed("AES-GCM context");
    }
}

AESGCMTransportProtection::~AESGCMTransportProtection() = default;

void AESGCMTransportProtection::updateKeys(const WireSSHSessionKeys& keys)
{
    // Both sizes are checked before anything is assigned, so a key of the wrong size leaves the
    // current keys in use.
    checkKeySize(keys.outboundEncryptionKey, encryptionKeySize_);
    checkKeySize(keys.inboundEncryptionKey, encryptionKeySize_);
    outboundEncryptionKey_ = keys.outboundEncryptionKey;
    inboundEncryptionKey_ = keys.inboundEncryptionKey;
    outboundNonce_ = SSHAESGCMNonce(keys.initialOutboundIV);
    inboundNonce_ = SSHAESGCMNonce(keys.initialInboundIV);
    prepareContexts();
}

void AESGCMTransportProtection::encryptPacket(ByteBuffer& buffer, std::uint32_t)
{
    auto packet = buffer.mutableReadableView();
    // The first 4 bytes are the length field; without them the subtraction below would go
    // negative.
    if (packet.size() < 4) throw WireSSHError(WireSSHError::ErrorType::invalidEncryptedPacketLength);
    auto* ctx = sealContext_.get();
    const auto nonce = outboundNonce_.bytes();
    int length = 0;
    std::uint8_t tag[16];
    const int plaintextLength = static_cast<int>(packet.size() - 4);
    // Null cipher and key keep what prepareContexts set, so only the nonce changes. The update
    // without an output pointer adds the length field to the tag while leaving it readable.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1
        || EVP_EncryptUpdate(ctx, nullptr, &length, packet.data(), 4) != 1) {
        throw WireSSHCipherError::operationFailed("AES-GCM seal");
    }
    // Seal into a scratch area so a failure leaves the packet as it was.
    std::vector<std::uint8_t> ciphertext(static_cast<std::size_t>(plaintextLength) + 16);
    int written = 0;
    if (EVP_EncryptUpdate(ctx, ciphertext.data(), &written, packet.data() + 4, plaintextLength) != 1
        || EVP_EncryptFinal_ex(ctx, ciphertext.data() + written, &length) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag) != 1) {
        throw WireSSHCipherError::operationFailed("AES-GCM seal");
    }
    // The ciphertext is as long as the plaintext, so it fits over it exactly. It is copied before
    // the tag is appended, because the view was taken before the buffer grows.
    std::copy(ciphertext.begin(), ciphertext.begin() + plaintextLength, packet.begin() + 4);
    buffer.writeBytes(std::span<const std::uint8_t>(tag, 16));
    // Reached only when the packet is complete: a failed seal uses up no nonce.
    outboundNonce_.advance();
}

ByteBuffer AESGCMTransportProtection::decryptAndVerifyRemainingPacket(ByteBuffer& packet, std::uint32_t)
{
    const std::uint32_t total = packet.readableBytes();
    // Length field, tag and at least the padding-length byte must be there, which also keeps the
    // unsigned subtraction below from wrapping. With the block check, the smallest packet accepted
    // is 4 + 16 + 16 = 36 bytes.
    if (total < 4 + 16 + 1) throw WireSSHError(WireSSHError::ErrorType::invalidEncryptedPacketLength);
    const std::uint32_t ciphertextLength = total - 4 - 16;
    if (ciphertextLength % 16 != 0) throw WireSSHError(WireSSHError::ErrorType::invalidEncryptedPacketLength);

    // Decrypted where it lies: the payload handed back is a view of the packet's own bytes. A packet handed
    // over by the parser is its bytes' only holder, so nothing is copied; shared bytes are copied first.
    const auto view = packet.mutableReadableView();
    const std::uint8_t* lengthField = view.data();
    std::uint8_t* text = view.data() + 4;
    std::uint8_t tag[16];
    // The tag is the last 16 bytes; the ciphertext lies between it and the length field.
    std::copy(view.end() - 16, view.end(), tag);

    auto* ctx = openContext_.get();
    const auto nonce = inboundNonce_.bytes();
    int length = 0;
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1
        || EVP_DecryptUpdate(ctx, nullptr, &length, lengthField, 4) != 1) {
        throw WireSSHCipherError::operationFailed("AES-GCM open");
    }
    int written = 0;
    // Input and output are the same memory, so from here on the packet no longer holds its
    // ciphertext, even if verification fails. The expected tag has to be set before the final call
    // compares it.
    if (EVP_DecryptUpdate(ctx, text, &written, text, static_cast<int>(ciphertextLength)) != 1
        || EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag) != 1) {
        throw WireSSHCipherError::operationFailed("AES-GCM open");
    }
    int finalLength = 0;
    // This call checks the tag over the length field and the ciphertext. Until it succeeds nothing
    // in the decrypted text may be interpreted, which is why the padding is looked at only
    // afterwards.
    if (EVP_DecryptFinal_ex(ctx, text + written, &finalLength) != 1) {
        throw WireSSHCipherError::authenticationFailure();
    }
    if (static_cast<std::uint32_t>(written + finalLength) != ciphertextLength) {
        throw WireSSHError(WireSSHError::ErrorType::invalidDecryptedPlaintextLength);
    }
    // The peer has used this nonce for an authentic packet, so it advances even if the padding is
    // then refused.
    inboundNonce_.advance();

    // The first decrypted byte counts the padding at the end. With 32 decrypted bytes and a count
    // of 10, the payload is 32 - 1 - 10 = 21 bytes; a count above 31 would make that length wrap.
    const std::uint8_t paddingLength = text[0];
    if (paddingLength < 4) throw WireSSHError(WireSSHError::ErrorType::insufficientPadding);
    if (paddingLength > ciphertextLength - 1) throw WireSSHError(WireSSHError::ErrorType::excessPadding);
    // The payload starts after the 4 length bytes and the padding-length byte. The checks above
    // keep the slice inside the packet, so the optional holds a value.
    auto payload = packet.getSlice(packet.readerIndex() + 5, ciphertextLength - 1 - paddingLength);
    // Padding and tag are consumed along with the payload.
    packet.moveReaderIndex(total);
    return std::move(*payload);
}

} // namespace wiressh
