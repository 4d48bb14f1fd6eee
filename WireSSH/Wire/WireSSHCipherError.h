#pragma once

#include <stdexcept>
#include <string>

namespace wiressh {

// A failure of the ciphers and key agreements under the transport: a tag that
// does not verify, a peer's public value the curve refuses, or an operation
// the cryptographic library refused.
class WireSSHCipherError : public std::runtime_error {
public:
    enum class Kind { authenticationFailure, invalidPublicValue, operationFailed };

    WireSSHCipherError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    static WireSSHCipherError authenticationFailure() { return {Kind::authenticationFailure, "authentication failure"}; }
    static WireSSHCipherError invalidPublicValue() { return {Kind::invalidPublicValue, "invalid peer public value"}; }
    static WireSSHCipherError operationFailed(const std::string& operation)
    {
        return {Kind::operationFailed, operation + " failed"};
    }

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace wiressh
