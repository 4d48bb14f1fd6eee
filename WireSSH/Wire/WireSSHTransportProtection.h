#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/KeyExchange/ExpectedKeySizes.h"
#include "WireSSH/KeyExchange/WireSSHSessionKeys.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wiressh {

// Encrypts and authenticates binary packets for one key exchange's keys, in
// both directions. The parser and the serializer share one object.
//
// A scheme class also provides static members cipherName(), macName(),
// schemeCipherBlockSize() and keySizes(), and a constructor taking the session keys
// (throwing when they do not fit); WireSSHTransportProtectionScheme::of<T>()
// turns such a class into the entry that configurations list.
class WireSSHTransportProtection {
public:
    virtual ~WireSSHTransportProtection() = default;

    // Block size the padding aligns to, and the bytes the parser waits for
    // before it calls decryptFirstBlock.
    virtual std::size_t cipherBlockSize() const = 0;
    // MAC or tag bytes after every protected packet.
    virtual std::size_t macBytes() const = 0;
    // Whether the 4-byte packet_length is encrypted (and counted in the alignment).
    virtual bool lengthEncrypted() const = 0;

    // Replaces keys and per-direction state.
    virtual void updateKeys(const WireSSHSessionKeys& keys) = 0;
    // Makes the packet_length at the reader index readable, in place, without
    // moving either index. Called once per packet.
    virtual void decryptFirstBlock(vorel::net::ByteBuffer& buffer) = 0;
    // Given exactly one packet (length field through MAC), verifies and
    // decrypts it, consumes it all and returns the payload alone.
    virtual vorel::net::ByteBuffer decryptAndVerifyRemainingPacket(vorel::net::ByteBuffer& packet,
                                                                   std::uint32_t sequenceNumber) = 0;
    // Encrypts the readable bytes (one whole unencrypted packet) in place and
    // appends the MAC or tag; the reader index stays where it was.
    virtual void encryptPacket(vorel::net::ByteBuffer& buffer, std::uint32_t sequenceNumber) = 0;
};

// A scheme as the key exchange sees it: its names, sizes and how to make one
// from the derived keys.
struct WireSSHTransportProtectionScheme {
    std::string cipherName;
    std::optional<std::string> macName;
    std::size_t cipherBlockSize = 0;
    ExpectedKeySizes keySizes;
    std::function<std::shared_ptr<WireSSHTransportProtection>(const WireSSHSessionKeys&)> make;

    template <class Scheme>
    static WireSSHTransportProtectionScheme of()
    {
        return {Scheme::cipherName(), Scheme::macName(), Scheme::schemeCipherBlockSize(), Scheme::keySizes(),
                [](const WireSSHSessionKeys& keys) -> std::shared_ptr<WireSSHTransportProtection> {
                    return std::make_shared<Scheme>(keys);
                }};
    }

    // Two entries are the same scheme when their names and sizes agree.
    friend bool operator==(const WireSSHTransportProtectionScheme& a, const WireSSHTransportProtectionScheme& b)
    {
        return a.cipherName == b.cipherName && a.macName == b.macName && a.cipherBlockSize == b.cipherBlockSize
            && a.keySizes == b.keySizes;
    }
};

} // namespace wiressh
