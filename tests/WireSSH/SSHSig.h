#pragma once

#include "BytesHelpers.h"

#include <string>

namespace wiressh::test {

// The file-signature envelope of `ssh-keygen -Y sign`. The key signs not the
// message but a blob made of a magic preamble, the namespace, a reserved
// string, the hash algorithm's name and the hash of the message.
struct SSHSig {
    Bytes publicKey;   // key blob
    std::string signatureNamespace;
    std::string hashAlgorithm; // "sha256" or "sha512"
    Bytes signature;   // SSH signature blob

    static SSHSig parseArmored(const std::string& text);
    std::string armored() const;

    // What the key actually signs for `message`.
    static Bytes signedData(const std::string& signatureNamespace, const std::string& hashAlgorithm,
                            const std::string& message);
};

} // namespace wiressh::test
