/*
 * Builds the message once, in the private constructor both factories use, so what() can return a
 * pointer into text the error itself holds.
 */
#include "SSH/SSHAuthError.h"

#include "SSH/LocalizedText.h"

namespace vorel {

SSHAuthError::SSHAuthError(Kind kind, std::string offered) : kind_(kind), offered_(std::move(offered))
{
    if (kind_ == Kind::credentialRejected) {
        text_ = localizedText("The server didn't accept the password or key.");
    } else {
        // Reads the member because the parameter has already been moved from.
        text_ = localizedText("Couldn't sign in: none of the sign-in methods the server accepts could be used.") + " ("
            + offered_ + ")";
    }
}

SSHAuthError SSHAuthError::noUsableMethod(std::string offered)
{
    return SSHAuthError(Kind::noUsableMethod, std::move(offered));
}

SSHAuthError SSHAuthError::credentialRejected() { return SSHAuthError(Kind::credentialRejected, {}); }

} // namespace vorel
