#pragma once

#include "Net/ByteBuffer.h"
#include "Net/Future.h"
#include "SFTP/SFTPPacketFramer.h"
#include "SFTP/SFTPResponse.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>

namespace vorel {

// The inbound side of one SFTP channel: frames the server's bytes into
// packets, completes the version handshake and hands each reply to the
// request waiting for its id. Lives on the channel's event loop; the channel
// handler feeds it and closes the channel when it says the stream is broken.
class SFTPReplyRouter {
public:
    explicit SFTPReplyRouter(net::Promise<void> handshake);

    // Waits for the reply to `id` (a stale waiter with the same id is
    // replaced). Once the channel is gone the promise fails at once with the
    // error that ended it, instead of waiting for a reply that cannot come.
    void registerRequest(std::uint32_t id, net::Promise<SFTPResponse> promise);

    // Feeds bytes from the server. False when the stream broke (a frame over
    // the bound): every waiting request has failed, and the channel must close.
    bool receive(const net::ByteBuffer& bytes);

    // The channel closed: waiting requests fail with "Connection lost", an
    // unfinished handshake with "Connection closed".
    void channelInactive();
    // An error in the channel's pipeline fails every waiting request with it;
    // the handshake is left to the close that follows.
    void errorCaught(std::exception_ptr error);
    // Ends an unfinished handshake with `error` (the server refused the subsystem); nothing once it is done.
    void failHandshake(std::exception_ptr error);

    std::size_t pendingCount() const noexcept { return pending_.size(); }

private:
    void failPending(const std::exception_ptr& error);
    void dispatch(net::ByteBuffer packet);

    std::map<std::uint32_t, net::Promise<SFTPResponse>> pending_;
    std::optional<net::Promise<void>> handshake_;
    SFTPPacketFramer framer_;
    // Set once the channel can carry no more replies.
    std::exception_ptr endedWith_;
};

} // namespace vorel
