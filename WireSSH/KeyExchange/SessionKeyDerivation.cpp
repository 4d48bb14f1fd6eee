/*
 * Turns the shared secret K and the exchange hash H into IVs, encryption keys and MAC keys for
 * both directions. deriveSessionKeys hashes K and H once into a base hasher, and expandKeyMaterial
 * copies that base for each value, so the base must stay unfinalized and unchanged between calls.
 */
#include "WireSSH/KeyExchange/SessionKeyDerivation.h"

#include <openssl/crypto.h>

namespace wiressh {

std::vector<std::uint8_t> expandKeyMaterial(const SSHHasher& base,
                                            std::uint8_t letter,
                                            const vorel::net::ByteBuffer& sessionID,
                                            std::size_t length)
{
    // A length of zero gives an empty vector without hashing. Otherwise each extra round hashes K,
    // H and everything produced so far, not just the last digest. With a 20-byte digest and a
    // length of 32, two rounds give 40 bytes and the last 8 are wiped and cut off.
    std::vector<std::uint8_t> material;
    if (length == 0) return material;
    SSHHasher first(base);
    const std::uint8_t letterByte[1] = {letter};
    first.update(letterByte);
    first.update(sessionID.readableView());
    material = first.finalize();
    while (material.size() < length) {
        SSHHasher next(base);
        next.update(material);
        const auto digest = next.finalize();
        material.insert(material.end(), digest.begin(), digest.end());
    }
    if (material.size() > length) {
        // Wiped before the resize, because shrinking a vector leaves the old bytes in its storage.
        OPENSSL_cleanse(material.data() + length, material.size() - length);
        material.resize(length);
    }
    return material;
}

WireSSHSessionKeys deriveSessionKeys(std::span<const std::uint8_t> sharedSecret,
                                     std::span<const std::uint8_t> exchangeHash,
                                     const vorel::net::ByteBuffer& sessionID,
                                     const ExpectedKeySizes& sizes,
                                     bool isClient,
                                     std::string_view hashName)
{
    // Both ends must feed K first, as an mpint, and then H as plain bytes, or their keys differ.
    SSHHasher base(hashName);
    base.updateMPInt(sharedSecret);
    base.update(exchangeHash);

    // SymmetricKey takes its own copy, so the temporary vector is wiped here.
    auto key = [&](std::uint8_t letter, std::size_t length) {
        auto bytes = expandKeyMaterial(base, letter, sessionID, length);
        SymmetricKey result(bytes);
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
        return result;
    };

    // "A", "C", "E" always protect client-to-server traffic; "B", "D", "F" the other way.
    const std::uint8_t outIV = isClient ? 'A' : 'B', inIV = isClient ? 'B' : 'A';
    // A client's outKey and a server's inKey are both 'C', which is how the two ends arrive at the
    // same key.
    const std::uint8_t outKey = isClient ? 'C' : 'D', inKey = isClient ? 'D' : 'C';
    const std::uint8_t outMAC = isClient ? 'E' : 'F', inMAC = isClient ? 'F' : 'E';

    WireSSHSessionKeys keys;
    keys.initialInboundIV = expandKeyMaterial(base, inIV, sessionID, sizes.ivSize);
    keys.initialOutboundIV = expandKeyMaterial(base, outIV, sessionID, sizes.ivSize);
    keys.inboundEncryptionKey = key(inKey, sizes.encryptionKeySize);
    keys.outboundEncryptionKey = key(outKey, sizes.encryptionKeySize);
    keys.inboundMACKey = key(inMAC, sizes.macKeySize);
    keys.outboundMACKey = key(outMAC, sizes.macKeySize);
    return keys;
}

} // namespace wiressh
