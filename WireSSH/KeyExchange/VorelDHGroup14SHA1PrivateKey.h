#pragma once

#include "WireSSH/KeyExchange/ECDHCompatiblePrivateKey.h"

#include <cstdint>
#include <span>
#include <vector>

namespace wiressh {

// The peer's or our group-14 public value: an unsigned big-endian number
// without leading zero bytes.
struct VorelDHPublicKey {
    std::vector<std::uint8_t> value;

    // Reads all the given bytes; empty input throws WireSSHError(invalidPacketFormat).
    static VorelDHPublicKey fromBytes(std::span<const std::uint8_t> bytes);
    // The mpint content: a zero byte in front when the top bit is set; an
    // empty value is the single byte 0.
    std::vector<std::uint8_t> mpintBytes() const;
};

// "diffie-hellman-group14-sha1": the 2048-bit MODP group with generator 2 and
// a 256-bit private exponent.
class VorelDHGroup14SHA1PrivateKey final : public ECDHCompatiblePrivateKey {
public:
    VorelDHGroup14SHA1PrivateKey();
    ~VorelDHGroup14SHA1PrivateKey() override;

    std::vector<std::uint8_t> publicValue() const override { return publicKey_.mpintBytes(); }
    Agreement agree(std::span<const std::uint8_t> peerPublicValue) const override;
    std::string_view hashName() const override { return "SHA1"; }

    const VorelDHPublicKey& publicKey() const noexcept { return publicKey_; }
    const std::vector<std::uint8_t>& privateExponent() const noexcept { return privateExponent_; }

    // The shared secret with the peer's value after the range checks.
    std::vector<std::uint8_t> group14SharedSecret(const VorelDHPublicKey& peer) const;

private:
    std::vector<std::uint8_t> privateExponent_;
    VorelDHPublicKey publicKey_;
};

// The group-14 prime, 256 bytes big-endian.
const std::vector<std::uint8_t>& group14Prime();
std::vector<std::uint8_t> stripLeadingZeroBytes(std::span<const std::uint8_t> bytes);
// base^exponent mod modulus, as many bytes as the modulus; throws WireSSHError.
std::vector<std::uint8_t> modularExponentiation(std::span<const std::uint8_t> base,
                                                std::span<const std::uint8_t> exponent,
                                                std::span<const std::uint8_t> modulus);
// The same over raw areas; returns the bytes written or -1.
int constantTimeModExp(const std::uint8_t* base, std::int32_t baseLength,
                       const std::uint8_t* exponent, std::int32_t exponentLength,
                       const std::uint8_t* modulus, std::int32_t modulusLength,
                       std::uint8_t* output, std::size_t outputCapacity);

} // namespace wiressh
