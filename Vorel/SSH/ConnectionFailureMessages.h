#pragma once

#include "WireSSH/Channels/WireSSHAvailableUserAuthenticationMethods.h"
#include "WireSSH/WireSSHError.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vorel {

class HandshakeErrorBox;

// One sentence for the user out of any error a connection attempt can end
// with. The first rule that gives a text wins: key-file errors, the first
// per-address failure of a connect, operating-system error numbers, the SSH
// library's error kinds, the network layer's channel errors, and last the
// error's own description.
std::string describeError(const std::exception_ptr& error);

// What a failed connection step reports: a bare channel error (the connection
// closed, or I/O on a closed channel) or a sign-in error says less than the
// first error recorded in the attempt's box, so the recorded one is described
// instead when there is one.
std::string connectFailureMessage(const std::exception_ptr& error, const HandshakeErrorBox& box);

// Texts for the error numbers whose cause a user can act on, by their
// symbolic names; nothing for any other number.
std::optional<std::string> posixErrorMessage(int errorNumber);
// The same by symbolic name ("ECONNREFUSED"), as the network layer reports it.
std::optional<std::string> posixErrorMessage(std::string_view errorName);

// The text for a library error kind followed by " (" + description + ")";
// the description alone for kinds without a text.
std::string libraryErrorMessage(wiressh::WireSSHError::ErrorType type, std::string_view description);

// The methods a server offered, named in the order "password", "publickey",
// "hostbased", "keyboard-interactive" and joined by ", "; "—" for none.
std::string describeAuthMethods(wiressh::WireSSHAvailableUserAuthenticationMethods methods);

} // namespace vorel
