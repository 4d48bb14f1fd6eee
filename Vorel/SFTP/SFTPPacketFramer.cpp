/*
 * Gathers stream bytes in one buffer and cuts packets off its front. One append can complete
 * several packets, so nextPacket is to be called until it yields nothing.
 */
#include "SFTP/SFTPPacketFramer.h"

#include "SFTP/SFTPError.h"

namespace vorel {

void SFTPPacketFramer::append(const net::ByteBuffer& bytes)
{
    if (failed_ || bytes.readableBytes() == 0) return;
    if (!accumulator_) {
        accumulator_ = bytes;
        return;
    }
    accumulator_->writeImmutableBuffer(bytes);
}

std::optional<net::ByteBuffer> SFTPPacketFramer::nextPacket()
{
    if (failed_ || !accumulator_) return std::nullopt;
    auto length = accumulator_->getInteger<std::uint32_t>(accumulator_->readerIndex());
    if (!length) return std::nullopt;
    if (*length > maximumPacketLength) {
        failed_ = true;
        accumulator_.reset();
        throw SFTPError::badMessage();
    }
    // The length excludes its own field: length 5 needs 9 readable bytes. Until then the reader
    // stays put, so the next call reads the same length again.
    if (accumulator_->readableBytes() - 4 < *length) return std::nullopt;
    accumulator_->moveReaderIndex(4);
    auto packet = accumulator_->readSlice(*length);
    if (accumulator_->readableBytes() == 0)
        accumulator_.reset();
    else
        accumulator_->discardReadBytes();
    return packet;
}

} // namespace vorel
