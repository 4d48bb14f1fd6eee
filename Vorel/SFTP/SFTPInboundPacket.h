#pragma once

#include "Net/ByteBuffer.h"
#include "SFTP/SFTPResponse.h"

#include <cstdint>
#include <optional>

namespace vorel {

// One framed packet from the server, decoded. Malformed replies never raise:
// missing fields take their defaults, and what cannot be matched to a request
// is ignored.
struct SFTPInboundPacket {
    enum class Kind {
        ignored, // empty, an unknown type byte, or too short for its id
        version, // completes the handshake
        reply,   // the answer to request `id`
    };

    Kind kind = Kind::ignored;
    std::optional<std::uint32_t> version;
    std::uint32_t id = 0;
    std::optional<SFTPResponse> response;

    // `packet` holds the bytes after the length field.
    static SFTPInboundPacket decode(net::ByteBuffer packet);
};

} // namespace vorel
