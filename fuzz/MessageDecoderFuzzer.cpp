// The message codec on hostile payloads. A payload that decodes must encode
// and decode back to the same message.

#include "WireSSH/Wire/SSHMessage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using wiressh::SSHMessage;
    auto buffer = vorel::net::ByteBuffer::fromBytes(std::span(data, size));
    std::optional<SSHMessage> message;
    try {
        message = wiressh::readSSHMessage(buffer);
    } catch (const std::exception&) {
        return 0;
    }
    if (!message) return 0;
    message->description();

    // Keys of algorithms outside the user-authentication table are kept
    // only as a marker and cannot be written.
    if (const auto* request = message->getIf<SSHMessage::UserAuthRequestMessage>()) {
        if (const auto* key = std::get_if<SSHMessage::UserAuthRequestMessage::PublicKey>(&request->method)) {
            if (std::holds_alternative<SSHMessage::UserAuthRequestMessage::UnknownPublicKey>(key->type)) return 0;
        }
    }
    vorel::net::ByteBuffer encoded;
    wiressh::writeSSHMessage(encoded, *message);
    std::optional<SSHMessage> again;
    try {
        again = wiressh::readSSHMessage(encoded);
    } catch (const std::exception&) {
        std::abort();
    }
    // Number 60 is read as PK_OK first, so an INFO_REQUEST that happens to
    // look like a PK_OK may come back as one.
    if (!again || (*again != *message && message->number() != 60)) std::abort();
    return 0;
}
