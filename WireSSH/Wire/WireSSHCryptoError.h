#pragma once

#include <stdexcept>
#include <string>

namespace wiressh {

// A failure of the cryptographic library itself: a tag or MAC that does not
// verify, or an operation the library refused.
class WireSSHCryptoError : public std::runtime_error {
public:
    enum class Kind { authenticationFailure, operationFailed };

    WireSSHCryptoError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    static WireSSHCryptoError authenticationFailure() { return {Kind::authenticationFailure, "authentication failure"}; }
    static WireSSHCryptoError operationFailed(const std::string& operation)
    {
        return {Kind::operationFailed, operation + " failed"};
    }

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace wiressh
