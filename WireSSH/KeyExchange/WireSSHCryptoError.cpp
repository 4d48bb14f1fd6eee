/*
 * Composes the full message once, in the constructor, so that what() only returns a pointer into
 * stored text and builds nothing; signingFailed with detail "no key" reads
 * "WireSSHCryptoError.signingFailed: no key".
 */
#include "WireSSH/KeyExchange/WireSSHCryptoError.h"

namespace wiressh {

namespace {
const char* typeName(WireSSHCryptoError::ErrorType type)
{
    switch (type) {
    case WireSSHCryptoError::ErrorType::incorrectKeySize: return "incorrectKeySize";
    case WireSSHCryptoError::ErrorType::invalidKeyEncoding: return "invalidKeyEncoding";
    case WireSSHCryptoError::ErrorType::mismatchedKeyPair: return "mismatchedKeyPair";
    case WireSSHCryptoError::ErrorType::signingFailed: return "signingFailed";
    }
    return "unknown";
}
} // namespace

WireSSHCryptoError::WireSSHCryptoError(ErrorType type, std::string detail)
    : type_(type), description_(std::string("WireSSHCryptoError.") + typeName(type) + ": " + detail)
{
}

} // namespace wiressh
