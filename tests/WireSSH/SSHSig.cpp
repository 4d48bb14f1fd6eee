/*
 * Converts an SSH signature between its armored text and its fields, and rebuilds the blob that
 * the key signs. parseArmored and armored walk the same field order in opposite directions, so a
 * change to one needs the same change in the other. signedData opens with the same magic but
 * carries no version or public key, and ends in the message's hash.
 */
#include "SSHSig.h"

#include "WireSSH/Wire/Base64.h"
#include "WireSSH/Wire/WireEncoding.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace wiressh::test {

namespace {
const std::string magic = "SSHSIG";
const std::string begin = "-----BEGIN SSH SIGNATURE-----";
const std::string end = "-----END SSH SIGNATURE-----";

Bytes hashOf(const std::string& algorithm, const std::string& message)
{
    // Only the exact name "sha256" selects SHA-256; every other name gets SHA-512.
    const EVP_MD* md = algorithm == "sha256" ? EVP_sha256() : EVP_sha512();
    // Starts at the largest digest size; the resize below trims it to the real length, 32 bytes
    // for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr);
    out.resize(length);
    return out;
}
} // namespace

SSHSig SSHSig::parseArmored(const std::string& text)
{
    const auto start = text.find(begin);
    const auto stop = text.find(end);
    if (start == std::string::npos || stop == std::string::npos) throw std::runtime_error("not an SSH signature");
    std::string base64;
    for (char c : text.substr(start + begin.size(), stop - start - begin.size())) {
        if (c != '\n' && c != '\r') base64 += c;
    }
    auto buffer = ByteBuffer::fromBytes(*base64Decode(base64));
    // The magic is six raw bytes with no length prefix, and the version is read only once it has
    // matched.
    if (buffer.readString(6) != magic || buffer.readInteger<std::uint32_t>() != 1u) {
        throw std::runtime_error("not an SSHSIG version 1 envelope");
    }
    SSHSig sig;
    sig.publicKey = readSSHString(buffer)->readableCopy();
    sig.signatureNamespace = *readSSHText(buffer);
    // Read only to move past it to the hash name.
    readSSHString(buffer); // reserved
    sig.hashAlgorithm = *readSSHText(buffer);
    sig.signature = readSSHString(buffer)->readableCopy();
    return sig;
}

std::string SSHSig::armored() const
{
    ByteBuffer buffer;
    buffer.writeString(magic);
    buffer.writeInteger<std::uint32_t>(1);
    writeSSHBytes(buffer, publicKey);
    writeSSHString(buffer, signatureNamespace);
    writeSSHString(buffer, "");
    writeSSHString(buffer, hashAlgorithm);
    writeSSHBytes(buffer, signature);
    const std::string base64 = base64Encode(buffer.readableView());
    std::string text = begin + "\n";
    // 150 characters come out as lines of 70, 70 and 10.
    for (std::size_t i = 0; i < base64.size(); i += 70) text += base64.substr(i, 70) + "\n";
    return text + end + "\n";
}

Bytes SSHSig::signedData(const std::string& signatureNamespace, const std::string& hashAlgorithm,
                         const std::string& message)
{
    ByteBuffer buffer;
    buffer.writeString(magic);
    writeSSHString(buffer, signatureNamespace);
    writeSSHString(buffer, "");
    writeSSHString(buffer, hashAlgorithm);
    writeSSHBytes(buffer, hashOf(hashAlgorithm, message));
    return buffer.readableCopy();
}

} // namespace wiressh::test
