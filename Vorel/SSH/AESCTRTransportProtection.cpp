/*
 * Protects packets in both directions with a cipher stream and a MAC context for each. Inbound,
 * decryptFirstBlock opens the length field, and decryptAndVerifyRemainingPacket continues on the
 * same packet once all its bytes and the MAC are there; firstBlockDecrypted_ links the two calls.
 * Outbound, encryptPacket does everything in one step. Packets must be handled in wire order,
 * since a skipped or repeated byte would put the key stream out of step for all that follows.
 */
#include "SSH/AESCTRTransportProtection.h"

#include "Net/NeverDestroyed.h"
#include "SSH/LegacyCipherError.h"
#include "WireSSH/Wire/SSHPacketParser.h"

namespace vorel {

using wiressh::WireSSHSessionKeys;
using wiressh::WireSSHTransportProtectionScheme;

namespace {

// The MAC covers the sequence number in network byte order, whatever the host's own order: 258
// becomes 0, 1, 2... as the bytes 0, 0, 1, 2.
std::array<std::uint8_t, 4> bigEndian(std::uint32_t value)
{
    return {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

} // namespace

AESCTRPacketProtection::AESCTRPacketProtection(const evp_cipher_st* cipher, std::size_t keySize, const char* digest,
                                               std::size_t macLength, const WireSSHSessionKeys& keys)
    : cipher_(cipher), keySize_(keySize), digest_(digest), macLength_(macLength)
{
    // Runs the same checks as a later key change, so a constructed object has both streams and
    // both MAC contexts in place.
    updateKeys(keys);
}

void AESCTRPacketProtection::updateKeys(const WireSSHSessionKeys& keys)
{
    // All sizes are checked before anything is replaced, so a wrong size leaves the current keys
    // in use.
    if (keys.inboundEncryptionKey.byteCount() != keySize_ || keys.outboundEncryptionKey.byteCount() != keySize_)
        throw LegacyCipherError::badKeySize();
    if (keys.initialInboundIV.size() < 16 || keys.initialOutboundIV.size() < 16) throw LegacyCipherError::badKeySize();
    // A new stream starts at its IV instead of continuing the old counter. A longer IV is cut to
    // its first 16 bytes.
    inbound_.emplace(cipher_, keys.inboundEncryptionKey.bytes(), std::span(keys.initialInboundIV).first(16));
    outbound_.emplace(cipher_, keys.outboundEncryptionKey.bytes(), std::span(keys.initialOutboundIV).first(16));
    inboundMAC_.emplace(digest_, keys.inboundMACKey.bytes());
    outboundMAC_.emplace(digest_, keys.outboundMACKey.bytes());
    firstBlockDecrypted_ = 0;
}

void AESCTRPacketProtection::decryptFirstBlock(vorel::net::ByteBuffer& buffer)
{
    if (buffer.readableBytes() < 4) throw LegacyCipherError::shortPacket();
    auto view = buffer.mutableReadableView().first(4);
    // Decrypts in place and stops inside the first cipher block; the stream remembers that
    // position for the rest of the packet.
    inbound_->process(view);
    firstBlockDecrypted_ = 4;
    // The bytes are plaintext by now: 0, 0, 0, 28 give 28, and 28 + 4 = 32 fills two blocks. A
    // length of 30 would make 34 and be refused.
    const std::uint32_t length = (std::uint32_t(view[0]) << 24) | (std::uint32_t(view[1]) << 16)
        | (std::uint32_t(view[2]) << 8) | std::uint32_t(view[3]);
    // A length past the bound, or one that cannot fill whole blocks, is a
    // corrupt or hostile packet: waiting for its bytes would only buffer them.
    if (length > wiressh::SSHPacketParser::maximumPacketLength || (std::uint64_t(length) + 4) % 16 != 0)
        throw LegacyCipherError::badPacketLength();
}

vorel::net::ByteBuffer AESCTRPacketProtection::decryptAndVerifyRemainingPacket(vorel::net::ByteBuffer& packet,
                                                                               std::uint32_t sequenceNumber)
{
    const std::uint32_t readable = packet.readableBytes();
    // The first test keeps the subtraction in the second from wrapping below zero, and the second
    // does the same for the span decrypted next.
    if (readable < macLength_ || readable - macLength_ < firstBlockDecrypted_) throw LegacyCipherError::badPacketLength();
    const std::uint32_t length = readable - static_cast<std::uint32_t>(macLength_);
    auto view = packet.mutableReadableView();
    // Leaves out the bytes decryptFirstBlock has already opened; running them through again would
    // scramble them and shift the stream.
    inbound_->process(view.subspan(firstBlockDecrypted_, length - firstBlockDecrypted_));
    firstBlockDecrypted_ = 0;

    const auto plaintext = view.first(length);
    const auto mac = view.subspan(length, macLength_);
    const auto sequence = bigEndian(sequenceNumber);
    // The MAC was made over plaintext, so decryption has to come first. The padding and payload
    // are not looked at until it matches.
    if (!inboundMAC_->verify(mac, sequence, plaintext)) throw LegacyCipherError::macMismatch();

    if (plaintext.size() < 5) throw LegacyCipherError::badPadding();
    const std::uint32_t padding = plaintext[4];
    // Five bytes precede the payload: the length field and the padding count. With length 32 and
    // padding 10 the payload is 32 - 10 - 5 = 17 bytes; padding above 27 would leave less than
    // none.
    if (padding < 4 || std::uint64_t(padding) + 5 > length) throw LegacyCipherError::badPadding();
    const std::uint32_t payloadLength = length - padding - 5;

    // Taken before the reader moves, because the offset counts from the packet's start. The move
    // then consumes the MAC along with the packet.
    auto payload = packet.getSlice(packet.readerIndex() + 5, payloadLength);
    if (!payload) throw LegacyCipherError::shortPacket();
    packet.moveReaderIndex(readable);
    return std::move(*payload);
}

void AESCTRPacketProtection::encryptPacket(vorel::net::ByteBuffer& buffer, std::uint32_t sequenceNumber)
{
    if (buffer.readableBytes() == 0) throw LegacyCipherError::badPacketLength();
    auto view = buffer.mutableReadableView();
    // Computed before encryption, which overwrites the plaintext in place, and appended after it,
    // so the MAC itself stays unencrypted.
    const auto mac = outboundMAC_->compute(bigEndian(sequenceNumber), view);
    outbound_->process(view);
    buffer.writeBytes(mac);
}

// The list is built on the first call; the language makes that initialisation happen once even
// when threads arrive together, and callers share the one list by reference.
const std::vector<WireSSHTransportProtectionScheme>& legacyTransportProtections()
{
    // Read by every connection's set-up, on workers and loops alike.
    static const net::NeverDestroyed<std::vector<WireSSHTransportProtectionScheme>> schemes(std::vector<WireSSHTransportProtectionScheme> {
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES256CTRSpec, HMACSHA256Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES256CTRSpec, HMACSHA512Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES256CTRSpec, HMACSHA1Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES192CTRSpec, HMACSHA256Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES192CTRSpec, HMACSHA512Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES192CTRSpec, HMACSHA1Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES128CTRSpec, HMACSHA256Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES128CTRSpec, HMACSHA512Spec>>(),
        WireSSHTransportProtectionScheme::of<AESCTRTransportProtection<AES128CTRSpec, HMACSHA1Spec>>(),
    });
    return schemes.get();
}

} // namespace vorel
