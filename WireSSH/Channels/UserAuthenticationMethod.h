#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Channels/WireSSHUserAuthenticationOffer.h"
#include "WireSSH/Wire/SSHMessage.h"

#include <string_view>

namespace wiressh {

// The bytes a public-key request signs: session identifier, request number,
// user name, service, "publickey", TRUE, the key's algorithm name and blob.
ByteBuffer userAuthSignablePayload(const ByteBuffer& sessionID, std::string_view username, std::string_view service,
                                   const WireSSHPublicKey& publicKey);

// The request for an offer, always for "ssh-connection"; a private-key offer
// is signed here (a signing failure is thrown).
SSHMessage::UserAuthRequestMessage userAuthRequestFromOffer(const WireSSHUserAuthenticationOffer& offer,
                                                            const ByteBuffer& sessionID);

} // namespace wiressh
