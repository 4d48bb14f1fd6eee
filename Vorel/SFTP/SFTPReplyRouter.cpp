/*
 * Turns received bytes into settled promises: the framer cuts packets, the decoder sorts them, and
 * a reply's id picks its waiter out of pending_. Once endedWith_ is set, new requests fail at once
 * instead of being stored. A promise leaves its member before it is settled, so code run by its
 * completion finds the router already updated.
 */
#include "SFTP/SFTPReplyRouter.h"

#include "SFTP/SFTPError.h"
#include "SFTP/SFTPInboundPacket.h"

namespace vorel {

SFTPReplyRouter::SFTPReplyRouter(net::Promise<void> handshake) : handshake_(std::move(handshake)) {}

void SFTPReplyRouter::registerRequest(std::uint32_t id, net::Promise<SFTPResponse> promise)
{
    if (endedWith_) {
        promise.fail(endedWith_);
        return;
    }
    pending_.insert_or_assign(id, std::move(promise));
}

bool SFTPReplyRouter::receive(const net::ByteBuffer& bytes)
{
    framer_.append(bytes);
    try {
        while (auto packet = framer_.nextPacket()) dispatch(std::move(*packet));
    } catch (const SFTPError&) {
        // Set before the waiters fail, so a request registered in response to such a failure is
        // refused too.
        endedWith_ = std::current_exception();
        failPending(endedWith_);
        return false;
    }
    // After an earlier failure the framer ignores input without throwing, so this check keeps
    // reporting the broken stream.
    return !framer_.failed();
}

void SFTPReplyRouter::dispatch(net::ByteBuffer packet)
{
    SFTPInboundPacket decoded = SFTPInboundPacket::decode(std::move(packet));
    switch (decoded.kind) {
    case SFTPInboundPacket::Kind::ignored:
        return;
    case SFTPInboundPacket::Kind::version:
        if (handshake_) {
            auto handshake = std::move(*handshake_);
            handshake_.reset();
            handshake.succeed();
        }
        return;
    case SFTPInboundPacket::Kind::reply:
        break;
    }
    auto found = pending_.find(decoded.id);
    if (found == pending_.end()) return; // nobody waits for it
    auto promise = std::move(found->second);
    pending_.erase(found);
    promise.succeed(std::move(*decoded.response));
}

void SFTPReplyRouter::channelInactive()
{
    // An earlier cause is kept for later requests, while those waiting now get the lost
    // connection.
    if (!endedWith_) endedWith_ = std::make_exception_ptr(SFTPError::connectionLost());
    failPending(std::make_exception_ptr(SFTPError::connectionLost()));
    if (handshake_) {
        auto handshake = std::move(*handshake_);
        handshake_.reset();
        handshake.fail(SFTPError::handshakeFailed("Connection closed"));
    }
}

void SFTPReplyRouter::errorCaught(std::exception_ptr error) { failPending(error); }

void SFTPReplyRouter::failHandshake(std::exception_ptr error)
{
    if (!handshake_) return;
    auto handshake = std::move(*handshake_);
    handshake_.reset();
    handshake.fail(std::move(error));
}

void SFTPReplyRouter::failPending(const std::exception_ptr& error)
{
    auto waiting = std::move(pending_);
    // A moved-from map has no guaranteed content, so it is emptied explicitly.
    pending_.clear();
    for (auto& [id, promise] : waiting) promise.fail(error);
}

} // namespace vorel
