#pragma once

#include <exception>
#include <string>

namespace wiressh {

// Errors of the signing and verification primitives (key or signature bytes
// the curve refuses, a failing signer). They are distinct from WireSSHError,
// which is about the SSH protocol itself, and pass through the key readers
// unchanged.
class WireSSHCryptoError : public std::exception {
public:
    enum class ErrorType {
        incorrectKeySize,
        invalidKeyEncoding,
        mismatchedKeyPair,
        signingFailed,
    };

    WireSSHCryptoError(ErrorType type, std::string detail);

    ErrorType type() const noexcept { return type_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ErrorType type_;
    std::string description_;
};

} // namespace wiressh
