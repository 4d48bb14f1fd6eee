/*
 * Drives the reply router by hand, without a channel. The fixture registers a promise under a
 * request id and feeds framed bytes in pieces, and the tests then read the futures. A request must
 * be registered before its reply is fed, since a reply whose id is not waiting is dropped. The
 * handshake promise is separate from the requests: a VERSION packet fulfils it, and a channel that
 * closes first fails it.
 */
#include "Net/EventLoopGroup.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPReplyRouter.h"
#include "SFTP/SFTPRequestFrame.h"

#include <gtest/gtest.h>

using namespace vorel;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes frame(Bytes packet)
{
    const auto n = static_cast<std::uint32_t>(packet.size());
    Bytes out {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

Bytes statusReply(std::uint32_t id, std::uint32_t code)
{
    // Type 101 is STATUS. The code is written into the lowest of its four bytes, so it must stay
    // below 256, and the last four zeros are the length of an empty message.
    return frame({101, std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8), std::uint8_t(id), 0, 0, 0,
                  std::uint8_t(code), 0, 0, 0, 0});
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A timeout has its own text, so a request that was forgotten is not mistaken for one that failed.
std::string failureText(const net::Future<SFTPResponse>& future)
{
    auto result = future.waitFor(5s);
    if (!result) return "still waiting";
    if (result->isSuccess()) return "succeeded";
    try {
        std::rethrow_exception(result->error());
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Meant for requests answered with a STATUS; a timeout or a failed future throws.
std::uint32_t statusCode(const net::Future<SFTPResponse>& future)
{
    auto result = future.waitFor(5s);
    if (!result || result->isFailure()) throw std::runtime_error("no reply");
    return result->value().as<SFTPResponse::Status>()->code;
}

struct RouterFixture {
    net::EventLoopGroup group;
    std::shared_ptr<net::EventLoop> loop = group.next();
    // The loop has to exist before this promise, and the promise before the router that takes it,
    // so the order of these members matters.
    net::Promise<void> handshake = loop->makePromise<void>();
    SFTPReplyRouter router {handshake};

    net::Future<SFTPResponse> request(std::uint32_t id)
    {
        auto promise = loop->makePromise<SFTPResponse>();
        router.registerRequest(id, promise);
        return promise.future();
    }
    bool feed(const Bytes& bytes, std::size_t chunk)
    {
        // Returns the router's last answer. Feeding goes on after a refusal, so a router that
        // first refuses and later accepts again would show up as open.
        bool open = true;
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            open = router.receive(net::ByteBuffer::fromBytes(std::span(bytes).subspan(at, std::min(chunk, bytes.size() - at))));
        return open;
    }
};

} // namespace

TEST(SFTPReplyRouter, matchesRepliesToRequestsWhateverTheChunking)
{
    for (const std::size_t chunk : {std::size_t(1), std::size_t(5), std::size_t(4096)}) {
        SCOPED_TRACE(chunk);
        RouterFixture f;
        auto first = f.request(1);
        auto second = f.request(2);
        // The stream mixes in packets the router must pass over: an unknown type 200, a reply to
        // id 9 that was not requested, and a second VERSION. Request 2 is answered before request
        // 1, so matching by arrival order would swap the codes.
        const Bytes stream = concat({frame({2, 0, 0, 0, 3}), frame({200, 0, 0, 0, 1}), statusReply(9, 0),
                                     statusReply(2, 4), frame({2, 0, 0, 0, 3}), statusReply(1, 1)});
        EXPECT_TRUE(f.feed(stream, chunk));
        EXPECT_TRUE(f.handshake.future().waitFor(5s)->isSuccess());
        EXPECT_EQ(statusCode(first), 1u);
        EXPECT_EQ(statusCode(second), 4u);
        EXPECT_EQ(f.router.pendingCount(), 0u);
    }
}

TEST(SFTPReplyRouter, aClosedChannelFailsWaitingAndLaterRequestsAtOnce)
{
    RouterFixture f;
    auto first = f.request(1);
    auto second = f.request(2);
    f.router.channelInactive();
    EXPECT_EQ(failureText(first), "Connection lost");
    EXPECT_EQ(failureText(second), "Connection lost");
    // This request is registered after the close; it has to fail at once, because no reply can
    // come to complete it.
    EXPECT_EQ(failureText(f.request(3)), "Connection lost");
    auto handshake = f.handshake.future().waitFor(5s);
    ASSERT_TRUE(handshake && handshake->isFailure());
    try {
        std::rethrow_exception(handshake->error());
    } catch (const SFTPError& error) {
        EXPECT_EQ(error.localizedDescription(), "SFTP handshake failed: Connection closed");
    }
}

TEST(SFTPReplyRouter, anOversizedFrameBreaksTheStreamAndFailsEveryRequest)
{
    RouterFixture f;
    auto waiting = f.request(1);
    // The VERSION is accepted, then the length 0x00400001, one above the limit, breaks the stream
    // on its fourth byte.
    EXPECT_FALSE(f.feed(concat({frame({2, 0, 0, 0, 3}), Bytes {0x00, 0x40, 0x00, 0x01}}), 1));
    EXPECT_EQ(failureText(waiting), "Bad message");
    EXPECT_EQ(failureText(f.request(2)), "Bad message") << "no reply can come any more";
    // Even a well-formed reply is refused now, as the frame boundaries are lost once the stream
    // has broken.
    EXPECT_FALSE(f.feed(statusReply(2, 0), 64));

    // An error caught in the pipeline fails what waits with that very error.
    RouterFixture g;
    auto pending = g.request(5);
    g.router.errorCaught(std::make_exception_ptr(std::runtime_error("pipeline broke")));
    EXPECT_EQ(failureText(pending), "pipeline broke");
}
