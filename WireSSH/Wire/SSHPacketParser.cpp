/*
 * Collects received bytes and moves through a small state machine that yields one message at a
 * time. The append overloads store or queue bytes, and nextPacket alternates between parseNext and
 * takeWaitingBytes until a message appears or nothing more can be moved. Clear and protected
 * packets take separate paths that meet in readPayload. The states that wait for bytes remember a
 * length already read, which is vital for protected packets: their first block is decrypted in
 * place and must not be decrypted twice. The owner installs new keys between packets, before
 * asking for the first packet that uses them.
 */
#include "WireSSH/Wire/SSHPacketParser.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/UTF8Repair.h"
#include "WireSSH/WireSSHError.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <cstring>

namespace wiressh {

namespace {

constexpr std::uint8_t keyExchangeInitNumber = 20;

WireSSHError invalidPacketFormat() { return WireSSHError(WireSSHError::ErrorType::invalidPacketFormat); }

// True when the bytes could still turn out to begin with "SSH-".
bool mayBeginWithSSH(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t prefix[4] = {'S', 'S', 'H', '-'};
    // Compares just the bytes present: "SS" may still become the prefix, "SX" cannot. With no
    // bytes the answer is true without calling memcmp, as the view's pointer may then be null.
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4);
    return n == 0 || std::memcmp(bytes.data(), prefix, n) == 0;
}

bool beginsWithSSH(std::span<const std::uint8_t> bytes) { return bytes.size() >= 4 && mayBeginWithSSH(bytes); }

std::string lineText(std::span<const std::uint8_t> line)
{
    // The caller has already cut off the LF. One CR is removed if present, so lines ending in a
    // bare LF work too.
    if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
    return decodeUTF8Repairing(line);
}

} // namespace

void SSHPacketParser::append(const ByteBuffer& bytes) { append(bytes.readableView()); }

void SSHPacketParser::append(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    // Once reads are queued, new bytes have to go behind them; writing to buffer_ here would put
    // them ahead of older data.
    if (!waiting_.empty()) {
        waiting_.back().writeBytes(bytes);
        return;
    }
    // Make room from the bytes already parsed before growing (in clear, compact() does it between packets).
    if (buffer_.writableBytes() < bytes.size() && buffer_.readerIndex() > 0) buffer_.discardReadBytes();
    buffer_.writeBytes(bytes);
}

void SSHPacketParser::append(ByteBuffer&& bytes)
{
    if (bytes.readableBytes() == 0) return;
    // Taking over the whole buffer is right only when nothing unread comes before it, neither in
    // buffer_ nor in the queue.
    if (buffer_.readableBytes() == 0 && waiting_.empty()) buffer_ = std::move(bytes);
    else waiting_.push_back(std::move(bytes));
}

std::size_t SSHPacketParser::bytesWanted() const
{
    return std::visit(
        [](const auto& state) -> std::size_t {
            using T = std::decay_t<decltype(state)>;
            // An identification line has no length known in advance, so the largest value stands
            // for "take whatever there is".
            if constexpr (std::is_same_v<T, Initialized>) return std::numeric_limits<std::size_t>::max();
            else if constexpr (std::is_same_v<T, CleartextWaitingForLength>) return 4;
            else if constexpr (std::is_same_v<T, EncryptedWaitingForLength>) return state.protection->cipherBlockSize();
            else return std::size_t(state.length) + 4;
        },
        state_);
}

bool SSHPacketParser::takeWaitingBytes()
{
    bool moved = false;
    while (!waiting_.empty()) {
        auto& next = waiting_.front();
        if (buffer_.readableBytes() == 0) {
            buffer_ = std::move(next);
        } else {
            const std::size_t have = buffer_.readableBytes();
            // Suppose the state waits for a clear packet of length 96, so 100 bytes are wanted,
            // with 60 buffered and 500 in the next read. Then 40 are copied, the joined buffer
            // holds exactly 100, and the read keeps 460.
            const std::size_t wanted = bytesWanted();
            if (have >= wanted) return moved;
            // Only the bytes that complete what the current packet needs are copied, into a buffer of just that
            // size; the rest of the read is taken over whole once the packet is done.
            const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(wanted - have, next.readableBytes()));
            // The largest value is a marker, not a size to allocate, so that state falls through
            // to the ordinary write, which grows the buffer.
            if (wanted != std::numeric_limits<std::size_t>::max() && buffer_.writableBytes() < take) {
                ByteBuffer joined(wanted);
                joined.writeBytes(buffer_.readableView());
                buffer_ = std::move(joined);
            }
            buffer_.writeBytes(next.readableView().first(take));
            next.moveReaderIndex(take);
            moved = true;
            // Bytes left over mean the copy was limited by what was wanted, so buffer_ now has
            // enough.
            if (next.readableBytes() > 0) return moved;
        }
        waiting_.pop_front();
        moved = true;
    }
    return moved;
}

std::optional<SSHMessage> SSHPacketParser::nextPacket()
{
    takeWaitingBytes();
    while (true) {
        if (auto message = parseNext()) return message;
        // A length just read may need more bytes than were taken for it.
        if (!takeWaitingBytes()) return std::nullopt;
    }
}

std::optional<SSHMessage> SSHPacketParser::parseNext()
{
    // Remembered so that an exception can put the reader back where this step began.
    const std::uint32_t start = buffer_.readerIndex();
    try {
        std::optional<SSHMessage> message;
        if (std::holds_alternative<Initialized>(state_)) {
            if (auto line = readVersion()) {
                state_ = CleartextWaitingForLength{};
                message = SSHMessage::VersionMessage{std::move(*line)};
            }
        } else if (std::holds_alternative<CleartextWaitingForLength>(state_)) {
            if (auto length = buffer_.getInteger<std::uint32_t>(buffer_.readerIndex())) {
                // Checked before the length is stored, so the parser does not wait for an
                // oversized packet. The bound also keeps length + 4 from wrapping in 32 bits.
                if (*length > maximumPacketLength) throw invalidPacketFormat();
                message = parseCleartextPacket(*length);
                if (!message) state_ = CleartextWaitingForBytes{*length};
            }
        } else if (auto* waiting = std::get_if<CleartextWaitingForBytes>(&state_)) {
            message = parseCleartextPacket(waiting->length);
            if (message) state_ = CleartextWaitingForLength{};
        } else if (auto* encrypted = std::get_if<EncryptedWaitingForLength>(&state_)) {
            // A copy of the shared pointer, because assigning state_ below destroys the
            // alternative that encrypted points into.
            auto protection = encrypted->protection;
            if (auto length = readEncryptedLength(*protection)) {
                message = parseEncryptedPacket(*length, *protection);
                if (!message) state_ = EncryptedWaitingForBytes{*length, protection};
            }
        } else if (auto* pending = std::get_if<EncryptedWaitingForBytes>(&state_)) {
            auto protection = pending->protection;
            message = parseEncryptedPacket(pending->length, *protection);
            if (message) state_ = EncryptedWaitingForLength{protection};
        }
        // The identification line is not a packet and takes no sequence number. Unrecognized
        // messages do count, or both ends would disagree from then on.
        if (message && !message->is<SSHMessage::VersionMessage>()) {
            lastSequenceNumber_ = sequenceNumber_;
            // Wraps from 4294967295 to 0, as SSH's 32-bit packet count does.
            ++sequenceNumber_;
            if (auto* unrecognized = std::get_if<SSHMessage::UnrecognizedMessage>(&message->value)) {
                unrecognized->sequenceNumber = lastSequenceNumber_;
            }
        }
        compact();
        return message;
    } catch (...) {
        // state_ and sequenceNumber_ need no undoing, as they are assigned only after the steps
        // that can throw.
        buffer_.setReaderIndex(start);
        compact();
        throw;
    }
}

void SSHPacketParser::installProtection(std::shared_ptr<WireSSHTransportProtection> protection)
{
    WIRESSH_PRECONDITION(std::holds_alternative<CleartextWaitingForLength>(state_)
                             || std::holds_alternative<EncryptedWaitingForLength>(state_),
                         "inbound keys can only change between packets");
    // Bytes already buffered behind NEWKEYS will be read with the new keys. The sequence number
    // runs on; restarting it is a separate call.
    state_ = EncryptedWaitingForLength{std::move(protection)};
}

std::optional<std::string> SSHPacketParser::readVersion()
{
    auto tooLong = [] { return WireSSHError::protocolViolation("version exchange", "identification line too long"); };
    auto tooMany = [] {
        return WireSSHError::protocolViolation("version exchange", "too many lines before the identification");
    };
    while (true) {
        const auto view = buffer_.readableView();
        const auto lf = std::find(view.begin(), view.end(), std::uint8_t('\n'));
        // The LF counts towards the limit of 255, so 254 bytes without one may still fit, while
        // 255 cannot.
        if (lf == view.end()) {
            // The identification may not run past its limit even while incomplete.
            if ((isServer_ || mayBeginWithSSH(view)) && view.size() > maximumIdentificationLength - 1) throw tooLong();
            // Counts the unfinished line along with the skipped ones; otherwise a line that never
            // ends would escape the cap.
            if (!isServer_ && !mayBeginWithSSH(view) && preambleBytes_ + view.size() > maximumPreambleBytes) throw tooMany();
            return std::nullopt;
        }
        const auto line = view.first(static_cast<std::size_t>(lf - view.begin()));
        // A server takes the client's first line whatever it says, so checking its content is left
        // to the caller. A client skips lines until one begins with "SSH-".
        if (isServer_ || beginsWithSSH(line)) {
            if (line.size() + 1 > maximumIdentificationLength) throw tooLong();
            auto text = lineText(line);
            buffer_.moveReaderIndex(static_cast<std::int64_t>(line.size() + 1));
            return text;
        }
        // A line a server may show before its identification: skipped.
        ++preambleLines_;
        preambleBytes_ += line.size() + 1;
        if (preambleLines_ > maximumPreambleLines || preambleBytes_ > maximumPreambleBytes) throw tooMany();
        // Skipped lines stay consumed even if the identification has not arrived, so a later call
        // resumes behind them. That is why the two counters are members.
        buffer_.moveReaderIndex(static_cast<std::int64_t>(line.size() + 1));
    }
}

SSHMessage SSHPacketParser::readPayload(ByteBuffer& payload)
{
    // Done before readSSHMessage, which moves the reader index past these bytes.
    if (payload.readableBytes() > 0 && payload.getInteger<std::uint8_t>(payload.readerIndex()) == keyExchangeInitNumber) {
        // A copy of its own, so the receive buffer's storage is not kept alive.
        lastKeyExchangePayload_ = ByteBuffer::fromBytes(payload.readableView());
    }
    std::optional<SSHMessage> message;
    try {
        message = readSSHMessage(payload);
    } catch (const SSHMessage::ParsingError& error) {
        // An unknown message number costs the peer an SSH_MSG_UNIMPLEMENTED,
        // not the connection; the sequence number is filled in by the caller.
        return SSHMessage::UnrecognizedMessage{error.unknownType(), 0};
    }
    // The packet is already complete, so a body that ends early is malformed rather than a reason
    // to wait. Leftover bytes are refused as well.
    if (!message || payload.readableBytes() != 0) throw invalidPacketFormat();
    return std::move(*message);
}

std::optional<SSHMessage> SSHPacketParser::parseCleartextPacket(std::uint32_t length)
{
    // The slice leaves buffer_'s reader alone, so an incomplete packet can be retried. With length
    // 12 it spans 16 bytes: 4 of length, 1 of padding length, then 11, of which a padding of 4
    // leaves a 7-byte payload.
    auto packet = buffer_.getSlice(buffer_.readerIndex(), length + 4);
    if (!packet) return std::nullopt;
    packet->moveReaderIndex(4);
    auto paddingLength = packet->readInteger<std::uint8_t>();
    if (!paddingLength) throw WireSSHError(WireSSHError::ErrorType::insufficientPadding);
    // Must come before the subtraction below, which is unsigned and would wrap.
    if (*paddingLength > packet->readableBytes()) throw WireSSHError(WireSSHError::ErrorType::excessPadding);
    auto payload = packet->readSlice(packet->readableBytes() - *paddingLength);
    auto message = readPayload(*payload);
    // Moved only after the payload has been read, so a malformed packet stays buffered.
    buffer_.moveReaderIndex(static_cast<std::int64_t>(length) + 4);
    return message;
}

std::optional<std::uint32_t> SSHPacketParser::readEncryptedLength(WireSSHTransportProtection& protection)
{
    // Decryption needs a whole block even though the length takes up just 4 bytes of it. On
    // success the caller must finish the packet or store the length, since this block is now in
    // clear.
    if (buffer_.readableBytes() < protection.cipherBlockSize()) return std::nullopt;
    protection.decryptFirstBlock(buffer_);
    auto length = buffer_.getInteger<std::uint32_t>(buffer_.readerIndex());
    if (!length) return std::nullopt;
    if (*length > maximumPacketLength) throw invalidPacketFormat();
    // Includes the MAC, so the caller waits for the whole packet at once: length 28 with a 32-byte
    // MAC gives 60, and 64 bytes are taken with the length field.
    return static_cast<std::uint32_t>(*length + protection.macBytes());
}

std::optional<SSHMessage> SSHPacketParser::parseEncryptedPacket(std::uint32_t length, WireSSHTransportProtection& protection)
{
    // The packet's bytes are handed over whole, so the protection can decrypt them where they lie and the
    // payload is a view of them: no second buffer per packet.
    auto packet = buffer_.readExclusiveSlice(length + 4);
    if (!packet) return std::nullopt;
    // sequenceNumber_ is still this packet's own number here; parseNext advances it afterwards.
    auto payload = protection.decryptAndVerifyRemainingPacket(*packet, sequenceNumber_);
    if (packet->readableBytes() != 0) throw invalidPacketFormat();
    return readPayload(payload);
}

void SSHPacketParser::compact()
{
    // Protected packets are handed over whole (their bytes below the reader index belong to the payloads now);
    // those buffers are replaced once drained, or compacted by append() before they grow.
    if (std::holds_alternative<EncryptedWaitingForLength>(state_) || std::holds_alternative<EncryptedWaitingForBytes>(state_))
        return;
    const std::uint32_t reader = buffer_.readerIndex();
    // Moves bytes only when the gain is worth it: with 2000 consumed and 3000 unread the space is
    // reclaimed, with 5000 unread it is not.
    if (reader > 1024 && reader > buffer_.readableBytes() / 2) buffer_.discardReadBytes();
}

} // namespace wiressh
