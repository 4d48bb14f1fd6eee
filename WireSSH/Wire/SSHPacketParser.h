#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/WireSSHTransportProtection.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <variant>

namespace wiressh {

// Turns the bytes received on one connection into the peer's identification
// line and then one message per binary packet, in clear until a protection is
// installed. Never blocks: with too few bytes buffered it yields nothing.
//
// Every length the peer sends is bounded before anything is buffered for it:
// a packet may not be larger than the largest packet we ever invite, and the
// identification line and the lines before it are capped.
class SSHPacketParser {
public:
    // The channel maximum packet size we advertise, plus room for the channel
    // header, padding length and padding.
    static constexpr std::uint32_t maximumPacketLength = 16777216 + 1024;
    // Longest identification line, CR LF included.
    static constexpr std::size_t maximumIdentificationLength = 255;
    // Lines a server may send before its identification.
    static constexpr std::size_t maximumPreambleLines = 1024;
    static constexpr std::size_t maximumPreambleBytes = 64 * 1024;

    struct Initialized { };
    struct CleartextWaitingForLength { };
    struct CleartextWaitingForBytes { std::uint32_t length; };
    struct EncryptedWaitingForLength { std::shared_ptr<WireSSHTransportProtection> protection; };
    // `length` is the packet length plus the protection's MAC length.
    struct EncryptedWaitingForBytes {
        std::uint32_t length;
        std::shared_ptr<WireSSHTransportProtection> protection;
    };
    using State = std::variant<Initialized, CleartextWaitingForLength, CleartextWaitingForBytes,
                               EncryptedWaitingForLength, EncryptedWaitingForBytes>;

    explicit SSHPacketParser(bool isServer) : isServer_(isServer) {}

    void append(const ByteBuffer& bytes);
    void append(std::span<const std::uint8_t> bytes);
    // Takes a buffer the caller gives up (a socket read) without copying it
    // where it can: such buffers wait in line and only the bytes that complete
    // a packet begun in an earlier one are copied.
    void append(ByteBuffer&& bytes);

    // The next complete message, or nothing when more bytes are needed. A
    // packet whose message number is unknown is consumed and yields an
    // UnrecognizedMessage. On an error the state and sequence number keep
    // their values; a packet in clear stays buffered, a protected one is
    // consumed (it is decrypted where it lies, and its connection cannot go
    // on anyway).
    std::optional<SSHMessage> nextPacket();

    // Switches to new inbound keys; only between packets.
    void installProtection(std::shared_ptr<WireSSHTransportProtection> protection);

    // Sequence number of the next inbound packet.
    std::uint32_t sequenceNumber() const noexcept { return sequenceNumber_; }
    // Strict key exchange restarts the count at 0 after every NEWKEYS.
    void resetSequenceNumber() noexcept { sequenceNumber_ = 0; }
    void setSequenceNumber(std::uint32_t number) noexcept { sequenceNumber_ = number; }
    // Sequence number of the packet that yielded the last message.
    std::uint32_t lastSequenceNumber() const noexcept { return lastSequenceNumber_; }
    // The payload bytes of the last KEXINIT exactly as received (number byte
    // first), for the exchange hash.
    const ByteBuffer& lastKeyExchangePayload() const noexcept { return lastKeyExchangePayload_; }

    const State& state() const noexcept { return state_; }
    // The bytes the current packet is parsed from (reads waiting behind it not included).
    const ByteBuffer& buffer() const noexcept { return buffer_; }
    bool isServer() const noexcept { return isServer_; }

private:
    std::optional<std::string> readVersion();
    std::optional<SSHMessage> parseCleartextPacket(std::uint32_t length);
    std::optional<std::uint32_t> readEncryptedLength(WireSSHTransportProtection& protection);
    std::optional<SSHMessage> parseEncryptedPacket(std::uint32_t length, WireSSHTransportProtection& protection);
    SSHMessage readPayload(ByteBuffer& payload);
    std::optional<SSHMessage> parseNext();
    // Bytes the current state needs contiguous in buffer_ before it can go on.
    std::size_t bytesWanted() const;
    // Moves what the current state needs from the waiting reads into buffer_; false when nothing moved.
    bool takeWaitingBytes();
    void compact();

    bool isServer_;
    ByteBuffer buffer_;
    std::deque<ByteBuffer> waiting_;
    State state_ = Initialized{};
    std::uint32_t sequenceNumber_ = 0;
    std::uint32_t lastSequenceNumber_ = 0;
    std::size_t preambleLines_ = 0;
    std::size_t preambleBytes_ = 0;
    ByteBuffer lastKeyExchangePayload_;
};

} // namespace wiressh
