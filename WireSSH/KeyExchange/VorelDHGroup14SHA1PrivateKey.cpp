/*
 * Performs Diffie-Hellman over a fixed 2048-bit prime with generator 2. The constructor draws the
 * private exponent and computes the public value; agree() then parses the peer's value, has
 * group14SharedSecret check its range and raise it to that exponent, and returns the secret with
 * the peer's value. Numbers travel as big-endian bytes and are stripped of leading zeros before
 * they are compared.
 */
#include "WireSSH/KeyExchange/VorelDHGroup14SHA1PrivateKey.h"

#include "Net/NeverDestroyed.h"
#include "WireSSH/WireSSHError.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace wiressh {

namespace {

constexpr std::string_view group14PrimeHex =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AACAA68FFFFFFFFFFFFFFFF";

// Handles only '0' to '9' and 'A' to 'F', so 'C' gives 12. The prime's text must stay in upper
// case, as a lower-case letter would give a wrong value.
std::uint8_t hexDigit(char c)
{
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
}

// Compares two stripped magnitudes.
int compareMagnitudes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    // With no leading zeros, the longer number is the larger one; at equal length the first
    // differing byte decides.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

WireSSHError outOfRange() { return WireSSHError::protocolViolation("diffie-hellman", "peer public value out of range"); }

} // namespace

const std::vector<std::uint8_t>& group14Prime()
{
    // Decoded once, on first use, from 512 hex digits into 256 bytes. Callers share this one
    // vector, so code that needs a changed value must copy it.
    static const vorel::net::NeverDestroyed<std::vector<std::uint8_t>> prime([] {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(group14PrimeHex.size() / 2);
        for (std::size_t i = 0; i + 1 < group14PrimeHex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(hexDigit(group14PrimeHex[i]) << 4 | hexDigit(group14PrimeHex[i + 1])));
        }
        return bytes;
    }());
    return prime.get();
}

std::vector<std::uint8_t> stripLeadingZeroBytes(std::span<const std::uint8_t> bytes)
{
    // The last byte is always kept, so {0, 0, 5} becomes {5} and {0, 0} becomes {0}. Empty input
    // stays empty.
    std::size_t start = 0;
    while (start + 1 < bytes.size() && bytes[start] == 0) ++start;
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end()};
}

// Returns the number of bytes written, which is the modulus length, or -1 on failure. The result
// is padded on the left with zeros to that full width.
int constantTimeModExp(const std::uint8_t* base, std::int32_t baseLength,
                       const std::uint8_t* exponent, std::int32_t exponentLength,
                       const std::uint8_t* modulus, std::int32_t modulusLength,
                       std::uint8_t* output, std::size_t outputCapacity)
{
    if (modulusLength < 0 || outputCapacity < static_cast<std::size_t>(modulusLength)) return -1;
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* b = BN_bin2bn(base, baseLength, nullptr);
    BIGNUM* e = BN_bin2bn(exponent, exponentLength, nullptr);
    BIGNUM* m = BN_bin2bn(modulus, modulusLength, nullptr);
    BIGNUM* r = BN_new();
    int written = -1;
    if (ctx && b && e && m && r) {
        // Must be set before BN_mod_exp, which looks at this flag to choose the constant-time
        // method for the secret exponent.
        BN_set_flags(e, BN_FLG_CONSTTIME);
        if (BN_mod_exp(r, b, e, m, ctx) == 1) {
            const int padded = BN_bn2binpad(r, output, modulusLength);
            written = padded > 0 ? padded : -1;
        }
    }
    // The result and the exponent can be secret, so they are cleared as they are freed. These
    // calls accept null, so one cleanup path also serves failed allocations.
    BN_clear_free(r);
    BN_clear_free(e);
    BN_free(b);
    BN_free(m);
    BN_CTX_free(ctx);
    return written;
}

std::vector<std::uint8_t> modularExponentiation(std::span<const std::uint8_t> base,
                                                std::span<const std::uint8_t> exponent,
                                                std::span<const std::uint8_t> modulus)
{
    // The output is as wide as the modulus, so callers strip it before testing or storing the
    // number.
    std::vector<std::uint8_t> output(modulus.size(), 0);
    const int written = constantTimeModExp(base.data(), static_cast<std::int32_t>(base.size()),
                                           exponent.data(), static_cast<std::int32_t>(exponent.size()),
                                           modulus.data(), static_cast<std::int32_t>(modulus.size()),
                                           output.data(), output.size());
    if (written < 1) throw WireSSHError::protocolViolation("diffie-hellman", "modular exponentiation failed");
    return output;
}

VorelDHPublicKey VorelDHPublicKey::fromBytes(std::span<const std::uint8_t> bytes)
{
    // An empty value is refused, while a leading sign byte is dropped: {0x00, 0x80} is stored as
    // {0x80}.
    if (bytes.empty()) throw WireSSHError(WireSSHError::ErrorType::invalidPacketFormat);
    return {stripLeadingZeroBytes(bytes)};
}

std::vector<std::uint8_t> VorelDHPublicKey::mpintBytes() const
{
    auto stripped = stripLeadingZeroBytes(value);
    if (stripped.empty()) return {0};
    // An mpint is signed, so a set top bit would read as negative. {0x80} becomes {0x00, 0x80},
    // while {0x7F} is left alone.
    if (stripped[0] & 0x80) stripped.insert(stripped.begin(), 0);
    return stripped;
}

VorelDHGroup14SHA1PrivateKey::VorelDHGroup14SHA1PrivateKey() : privateExponent_(32)
{
    if (RAND_priv_bytes(privateExponent_.data(), static_cast<int>(privateExponent_.size())) != 1) {
        throw std::runtime_error("secure random source failed");
    }
    // Forces the exponent to be exactly 256 bits long, whatever the random bytes were.
    privateExponent_[0] |= 0x80;
    const std::uint8_t generator[1] = {2};
    try {
        publicKey_.value = stripLeadingZeroBytes(modularExponentiation(generator, privateExponent_, group14Prime()));
    } catch (const WireSSHError&) {
        // Sent as the single byte 0, which every peer refuses: the exchange fails there.
        publicKey_.value.clear();
    }
}

VorelDHGroup14SHA1PrivateKey::~VorelDHGroup14SHA1PrivateKey()
{
    OPENSSL_cleanse(privateExponent_.data(), privateExponent_.size());
}

std::vector<std::uint8_t> VorelDHGroup14SHA1PrivateKey::group14SharedSecret(const VorelDHPublicKey& peer) const
{
    const auto& prime = group14Prime();
    const auto e = stripLeadingZeroBytes(peer.value);
    // The accepted range is 2 to p-2. The values 0, 1 and p-1 would limit the secret to 0, 1 or
    // p-1 whatever our exponent is.
    if (e.size() > prime.size()) throw outOfRange();
    if (e.size() == 1 && (e[0] == 0 || e[0] == 1)) throw outOfRange();
    if (compareMagnitudes(e, prime) >= 0) throw outOfRange();
    auto primeMinusOne = prime;
    // The prime ends in 0xFF, so this makes it 0xFE and needs no borrow from the bytes before it.
    primeMinusOne.back() -= 1;
    if (compareMagnitudes(e, primeMinusOne) == 0) throw outOfRange();

    auto secret = stripLeadingZeroBytes(modularExponentiation(e, privateExponent_, prime));
    // Stripping has reduced a padded 0 or 1 to a single byte, so checking one byte is enough.
    if (secret.size() == 1 && (secret[0] == 0 || secret[0] == 1)) {
        throw WireSSHError::weakSharedSecret("diffie-hellman-group14");
    }
    return secret;
}

ECDHCompatiblePrivateKey::Agreement VorelDHGroup14SHA1PrivateKey::agree(std::span<const std::uint8_t> peerPublicValue) const
{
    const auto peer = VorelDHPublicKey::fromBytes(peerPublicValue);
    Agreement agreement;
    agreement.sharedSecret = group14SharedSecret(peer);
    // Encoded again from the parsed number, so extra leading zeros sent by the peer do not appear:
    // {0, 0, 5} comes back as {5}.
    agreement.peerPublicValue = peer.mpintBytes();
    return agreement;
}

} // namespace wiressh
