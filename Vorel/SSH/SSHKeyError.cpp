/*
 * Describes why a private key was refused. The factories pass a kind, and for an unsupported type
 * its name, to the constructor, which composes the sentence once; what() can then return a pointer
 * into the stored text without allocating.
 */
#include "SSH/SSHKeyError.h"

#include "SSH/LocalizedText.h"

namespace vorel {

SSHKeyError::SSHKeyError(Kind kind, std::string keyType) : kind_(kind), keyType_(std::move(keyType))
{
    switch (kind_) {
    case Kind::unsupportedKeyType:
        // With "ssh-rsa" the untranslated sentence starts "Unsupported key type: ssh-rsa."
        text_ = localizedText("Unsupported key type: ") + keyType_
            + localizedText(". ed25519 and ecdsa keys are supported (RSA is not).");
        break;
    case Kind::invalidFormat:
        text_ = localizedText("Couldn't read the private key file (invalid OpenSSH format).");
        break;
    case Kind::encryptedKeyUnsupported:
        text_ = localizedText(
            "Passphrase-protected (encrypted) keys aren't supported in this version. Please use a passphrase-free key.");
        break;
    }
}

SSHKeyError SSHKeyError::unsupportedKeyType(std::string keyType)
{
    return SSHKeyError(Kind::unsupportedKeyType, std::move(keyType));
}

SSHKeyError SSHKeyError::invalidFormat() { return SSHKeyError(Kind::invalidFormat, {}); }

SSHKeyError SSHKeyError::encryptedKeyUnsupported() { return SSHKeyError(Kind::encryptedKeyUnsupported, {}); }

} // namespace vorel
