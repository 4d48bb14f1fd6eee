// SFTP replies on hostile bytes: framing in chunks of varying size, then
// decoding every framed packet. No input may crash, hang, or allocate by a
// count or length the server claims; an oversized frame is the one expected
// error.

#include "FuzzQuiet.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPInboundPacket.h"
#include "SFTP/SFTPPacketFramer.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    using vorel::net::ByteBuffer;
    if (size == 0) return 0;
    const std::size_t chunk = std::size_t(data[0] % 64) + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    vorel::SFTPPacketFramer framer;
    try {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            framer.append(ByteBuffer::fromBytes(stream.subspan(at, std::min(chunk, stream.size() - at))));
            while (auto packet = framer.nextPacket()) vorel::SFTPInboundPacket::decode(std::move(*packet));
        }
    } catch (const vorel::SFTPError&) {
    }
    // The whole input as one packet body, too.
    vorel::SFTPInboundPacket::decode(ByteBuffer::fromBytes(stream));
    return 0;
}
