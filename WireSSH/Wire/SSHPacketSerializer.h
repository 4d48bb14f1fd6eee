#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Wire/SSHMessage.h"
#include "WireSSH/Wire/WireSSHTransportProtection.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace wiressh {

// Writes what this side sends: the identification line first, then one
// binary packet per message, in clear with 8-byte alignment until a
// protection is installed, then aligned to and encrypted by it.
class SSHPacketSerializer {
public:
    struct Initialized { };
    struct Cleartext { };
    struct Encrypted { std::shared_ptr<WireSSHTransportProtection> protection; };
    using State = std::variant<Initialized, Cleartext, Encrypted>;

    // Appends the message at the buffer's writer index. Fails only with the
    // protection's error; the buffer's new bytes must then be discarded.
    void serialize(const SSHMessage& message, ByteBuffer& buffer);
    void installProtection(std::shared_ptr<WireSSHTransportProtection> protection);

    std::uint32_t sequenceNumber() const noexcept { return sequenceNumber_; }
    // Strict key exchange restarts the count at 0 after every NEWKEYS.
    void resetSequenceNumber() noexcept { sequenceNumber_ = 0; }
    void setSequenceNumber(std::uint32_t number) noexcept { sequenceNumber_ = number; }
    const State& state() const noexcept { return state_; }

    // Appends one unencrypted packet: length, padding length, payload and
    // random padding aligned to `blockSize` (counting the length field when
    // `lengthCounts`).
    static void writePacket(const SSHMessage& message, ByteBuffer& buffer, bool lengthCounts, std::size_t blockSize);

private:
    State state_ = Initialized{};
    std::uint32_t sequenceNumber_ = 0;
};

} // namespace wiressh
