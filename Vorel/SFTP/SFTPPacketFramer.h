#pragma once

#include "Net/ByteBuffer.h"

#include <cstdint>
#include <optional>

namespace vorel {

// Cuts the inbound byte stream of an SFTP channel into packets (uint32 length,
// then that many bytes). A length above the bound is refused before anything
// is buffered for it: the stream cannot be trusted past that point.
class SFTPPacketFramer {
public:
    // No reply of this client comes near it (data replies carry 32 KiB).
    static constexpr std::uint32_t maximumPacketLength = 4 * 1024 * 1024;

    // Adds the readable bytes of `bytes`; ignored once the stream failed.
    void append(const net::ByteBuffer& bytes);
    // The next whole packet without its length field, sharing the buffered
    // bytes; nothing while more bytes are needed. Throws SFTPError (bad
    // message) for an oversized length, after which the framer stays failed
    // and yields nothing.
    std::optional<net::ByteBuffer> nextPacket();

    // Bytes buffered but not yet framed.
    std::uint32_t bufferedBytes() const noexcept { return accumulator_ ? accumulator_->readableBytes() : 0; }
    bool failed() const noexcept { return failed_; }

private:
    std::optional<net::ByteBuffer> accumulator_;
    bool failed_ = false;
};

} // namespace vorel
