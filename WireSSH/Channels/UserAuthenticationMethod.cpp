/*
 * Turns an authentication offer into the request message that goes to the server, signing it when
 * the offer holds a private key. The signed bytes are built by a separate function because the
 * server side must rebuild exactly the same bytes to verify the signature.
 */
#include "WireSSH/Channels/UserAuthenticationMethod.h"

#include "WireSSH/Precondition.h"
#include "WireSSH/Wire/WireEncoding.h"

namespace wiressh {

ByteBuffer userAuthSignablePayload(const ByteBuffer& sessionID, std::string_view username, std::string_view service,
                                   const WireSSHPublicKey& publicKey)
{
    ByteBuffer payload(1024);
    writeSSHBuffer(payload, sessionID);
    // The number of the user authentication request message, written as a single byte. Order and
    // encoding of all these fields are fixed by the protocol, and any change makes signatures fail
    // to verify.
    payload.writeInteger<std::uint8_t>(50);
    writeSSHString(payload, username);
    writeSSHString(payload, service);
    writeSSHString(payload, "publickey");
    payload.writeInteger<std::uint8_t>(1);
    writeSSHString(payload, publicKey.keyPrefix());
    // The blob's size is not known until it is written, so its length field is started here and
    // completed afterwards.
    const auto length = beginSSHStringLength(payload);
    writeSSHHostKey(payload, publicKey);
    finishSSHStringLength(payload, length);
    return payload;
}

SSHMessage::UserAuthRequestMessage userAuthRequestFromOffer(const WireSSHUserAuthenticationOffer& offer,
                                                            const ByteBuffer& sessionID)
{
    using U = SSHMessage::UserAuthRequestMessage;
    using O = WireSSHUserAuthenticationOffer;
    static constexpr const char* service = "ssh-connection";
    U request{offer.username, service, U::None{}};
    if (const auto* key = std::get_if<O::PrivateKey>(&offer.offer)) {
        // User name and service must equal those in the request, since the server takes them from
        // the message when it verifies.
        const auto payload = userAuthSignablePayload(sessionID, offer.username, service, key->publicKey);
        request.method = U::PublicKey{U::KnownPublicKey{key->publicKey, key->privateKey.signPayload(payload)}};
    } else if (const auto* password = std::get_if<O::Password>(&offer.offer)) {
        request.method = U::Password{password->password};
    } else if (std::holds_alternative<O::KeyboardInteractive>(offer.offer)) {
        // The password is not put into this request; the state machine keeps it for the prompts
        // that follow.
        request.method = U::KeyboardInteractive{""};
    } else {
        // A host-based offer stops here; the remaining kind of offer keeps the None method set
        // above.
        WIRESSH_PRECONDITION(!std::holds_alternative<O::HostBased>(offer.offer), "Unsupported");
    }
    return request;
}

} // namespace wiressh
