/*
 * Chooses the user's text from the kind at construction, so what() only has to return it.
 */
#include "SSH/LegacyCipherError.h"

#include "SSH/LocalizedText.h"

namespace vorel {

LegacyCipherError::LegacyCipherError(Kind kind, unsigned long code) : kind_(kind), code_(code)
{
    // With no default case, compilers that check enum switches can point out a new kind that has
    // no text.
    switch (kind_) {
    case Kind::cryptorFailed:
        // The only text that shows the code; a code of 0 reads "(OpenSSL error 0)".
        text_ = localizedText("The encryption engine failed while talking to this server.") + " (OpenSSL error "
            + std::to_string(code_) + ")";
        break;
    case Kind::shortPacket:
    // Both length failures read the same to the user; kind() still tells them apart.
    case Kind::badPacketLength:
        text_ = localizedText("The server sent a packet Vorel couldn't read.");
        break;
    case Kind::badPadding:
        text_ = localizedText("The server sent a malformed packet.");
        break;
    case Kind::macMismatch:
        text_ = localizedText("A packet from the server failed its integrity check — the connection was dropped.");
        break;
    case Kind::badKeySize:
        text_ = localizedText("The server negotiated a key size Vorel doesn't support.");
        break;
    }
}

LegacyCipherError LegacyCipherError::cryptorFailed(unsigned long code) { return LegacyCipherError(Kind::cryptorFailed, code); }

} // namespace vorel
