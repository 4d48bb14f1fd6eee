/*
 * Builds the exceptions that the SFTP code throws, settling the text shown to the user once, at
 * construction. The constructor is private, so errors come from the named factories, which supply
 * a code or detail only for the kinds that have one. The text takes no part in operator==, which
 * compares kind, code and detail.
 */
#include "SFTP/SFTPError.h"

#include "SSH/LocalizedText.h"

namespace vorel {

SFTPError::SFTPError(Kind kind, std::uint32_t code, std::string detail)
    : kind_(kind), code_(code), detail_(std::move(detail))
{
    switch (kind_) {
    case Kind::handshakeFailed:
        // Only the prefix goes through localizedText; the reason is appended as given. The body
        // reads detail_ because the parameter was already moved from in the initializer list.
        text_ = localizedText("SFTP handshake failed: ") + detail_;
        break;
    case Kind::status:
        text_ = detail_; // the server's own words, never translated
        break;
    case Kind::subsystemRefused:
        text_ = localizedText("The server refused the SFTP subsystem.");
        break;
    case Kind::unexpectedResponse:
        text_ = localizedText("Unexpected SFTP response.");
        break;
    case Kind::notConnected:
        text_ = localizedText("Not connected.");
        break;
    case Kind::cancelled:
        text_ = localizedText("Cancelled.");
        break;
    }
}

SFTPError SFTPError::handshakeFailed(std::string reason) { return SFTPError(Kind::handshakeFailed, 0, std::move(reason)); }
SFTPError SFTPError::status(std::uint32_t code, std::string message) { return SFTPError(Kind::status, code, std::move(message)); }
SFTPError SFTPError::subsystemRefused() { return SFTPError(Kind::subsystemRefused, 0, {}); }
SFTPError SFTPError::unexpectedResponse() { return SFTPError(Kind::unexpectedResponse, 0, {}); }
SFTPError SFTPError::notConnected() { return SFTPError(Kind::notConnected, 0, {}); }
SFTPError SFTPError::cancelled() { return SFTPError(Kind::cancelled, 0, {}); }

} // namespace vorel
