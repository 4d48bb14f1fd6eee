// Frames of the browser socket and the native-messaging pipe, read from a
// real socket pair.
#include "BrowserLink/FrameIO.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vorel {
namespace {

struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~SocketPair()
    {
        ::close(fds[0]);
        if (fds[1] >= 0) ::close(fds[1]);
    }
    void closeWriter()
    {
        ::close(fds[1]);
        // Marks the end as closed, so the destructor doesn't close the same number again, which by
        // then could belong to another descriptor.
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

TEST(FrameIO, LengthLimitsAndCutShortBodies)
{
    struct Case {
        const char* name;
        // The length written in the header, set apart from the bytes really sent so that the two
        // can disagree.
        std::uint32_t announced;
        std::size_t sent;
        bool read;
    };
    const Case cases[] = {
        {"one byte", 1, 1, true},
        {"exactly the limit", maxFrameLength, maxFrameLength, true},
        {"zero length", 0, 0, false},
        {"one over the limit", maxFrameLength + 1, maxFrameLength + 1, false},
        {"body cut short", 10, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        std::string bytes = encodeFrame(std::string(c.sent, 'x'));
        // Swaps in the four header bytes of a frame of the announced length. For "body cut short"
        // the header says 10 while 9 bytes follow.
        bytes.replace(0, 4, encodeFrame(std::string(c.announced, 'x')).substr(0, 4));
        // Writes from a second thread because a frame at the limit can exceed the socket's buffer,
        // and writeAll would then block until someone reads. Closing afterwards ends the stream,
        // so the 9-of-10 case fails instead of waiting forever.
        std::thread writer([&] {
            writeAll(pair.fds[1], bytes);
            pair.closeWriter();
        });
        const std::optional<std::string> frame = readFrame(pair.fds[0], maxFrameLength);
        ::shutdown(pair.fds[0], SHUT_RD); // a writer of a refused frame stops at once
        writer.join();
        EXPECT_EQ(frame.has_value(), c.read);
        if (frame) {
            EXPECT_EQ(frame->size(), c.sent);
        }
    }
}

TEST(FrameIO, HeaderIsLittleEndianAndDeadlineEndsAStalledRead)
{
    EXPECT_EQ(encodeFrame(std::string(0x0102, 'a')).substr(0, 4), std::string("\x02\x01\x00\x00", 4));
    // The third byte counts 65536s: 0x10 gives 16 * 65536 = 1048576, the limit itself.
    EXPECT_EQ(decodeFrameLength(std::string("\x00\x00\x10\x00", 4)), maxFrameLength);

    SocketPair pair;
    // The writing end stays open, so no end of stream arrives and only the 50 ms deadline can
    // finish the read.
    writeAll(pair.fds[1], std::string("\x05\x00\x00\x00" "ab", 6)); // three bytes never come
    EXPECT_FALSE(readFrame(pair.fds[0], maxFrameLength, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
}

TEST(FrameIO, WritingToAClosedPeerFailsWithoutSignal)
{
    int lone[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, lone), 0);
    ::close(lone[1]);
    // Without MSG_NOSIGNAL this would end the test program with SIGPIPE.
    EXPECT_FALSE(writeAll(lone[0], std::string(100000, 'x')));
    ::close(lone[0]);
}

} // namespace
} // namespace vorel
