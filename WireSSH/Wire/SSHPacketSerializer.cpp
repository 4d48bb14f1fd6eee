/*
 * Appends outgoing messages to a buffer while stepping through three states: the version message
 * must come first and is written bare, later messages become cleartext packets, and once
 * installProtection has run each packet is framed first and then encrypted in place. The sequence
 * number counts packets but not the identification line, and it runs on across the switch to
 * encryption unless the caller resets it.
 */
#include "WireSSH/Wire/SSHPacketSerializer.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/WireEncoding.h"

namespace wiressh {

void SSHPacketSerializer::writePacket(const SSHMessage& message, ByteBuffer& buffer, bool lengthCounts, std::size_t blockSize)
{
    // The padding can reach blockSize + 3, so a limit of 252 keeps it within its one-byte field.
    WIRESSH_PRECONDITION(blockSize > 0 && blockSize <= 252, "block size out of range");
    const std::uint32_t start = buffer.writerIndex();
    buffer.writeInteger<std::uint32_t>(0);
    buffer.writeInteger<std::uint8_t>(0);
    const std::size_t payloadLength = writeSSHMessage(buffer, message);
    const std::size_t aligned = payloadLength + (lengthCounts ? 5 : 1);
    // This gives 1 to blockSize, and a result under the 4-byte minimum gains a whole block. With
    // blockSize 8, the length counted and a 10-byte payload, aligned is 15, padding goes from 1 to
    // 9 and packetLength is 20, so 24 bytes are written.
    std::size_t padding = blockSize - aligned % blockSize;
    if (padding < 4) padding += blockSize;
    const std::size_t packetLength = payloadLength + 1 + padding;
    WIRESSH_PRECONDITION(packetLength <= 0xFFFFFFFFu && padding <= 255, "packet too large");
    buffer.setInteger<std::uint32_t>(start, static_cast<std::uint32_t>(packetLength));
    buffer.setInteger<std::uint8_t>(start + 4, static_cast<std::uint8_t>(padding));
    writeRandomBytes(buffer, padding);
}

void SSHPacketSerializer::serialize(const SSHMessage& message, ByteBuffer& buffer)
{
    if (std::holds_alternative<Initialized>(state_)) {
        WIRESSH_PRECONDITION(message.is<SSHMessage::VersionMessage>(), "the identification line goes first");
        writeSSHMessage(buffer, message);
        state_ = Cleartext{};
        return;
    }
    if (std::holds_alternative<Cleartext>(state_)) {
        writePacket(message, buffer, true, 8);
        ++sequenceNumber_;
        return;
    }
    auto protection = std::get<Encrypted>(state_).protection;
    const std::uint32_t reader = buffer.readerIndex();
    const std::uint32_t packetStart = buffer.writerIndex();
    // Makes this packet the only readable bytes during encryption, even if earlier output is still
    // unread; the old index is restored on success and on error.
    buffer.setReaderIndex(packetStart);
    try {
        writePacket(message, buffer, protection->lengthEncrypted(), protection->cipherBlockSize());
        protection->encryptPacket(buffer, sequenceNumber_);
    } catch (...) {
        buffer.setReaderIndex(reader);
        throw;
    }
    buffer.setReaderIndex(reader);
    ++sequenceNumber_;
}

void SSHPacketSerializer::installProtection(std::shared_ptr<WireSSHTransportProtection> protection)
{
    WIRESSH_PRECONDITION(!std::holds_alternative<Initialized>(state_), "keys before the identification line");
    state_ = Encrypted{std::move(protection)};
}

} // namespace wiressh
