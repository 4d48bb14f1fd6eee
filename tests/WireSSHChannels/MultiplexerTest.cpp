// The multiplexer and its child channels driven message by message, for what no real server does on demand:
// exact data chunking, tiny windows, a zero maximum packet, stray channel numbers. The connection side is a
// recording stand-in for the pipeline handler.

#include "Net/ChannelOption.h"
#include "Net/EventLoop.h"
#include "Net/EventLoopGroup.h"
#include "WireSSH/Channels/SSHChannelMultiplexer.h"
#include "WireSSH/Channels/SSHChildChannel.h"
#include "WireSSH/WireSSHError.h"

#include <gtest/gtest.h>

using namespace wiressh;
using vorel::net::ByteBuffer;

namespace {

// The transport under the multiplexer: it reports itself active and drops whatever is written to
// it. What a test varies is `writable`.
class ParentChannel final : public vorel::net::Channel {
public:
    explicit ParentChannel(std::shared_ptr<vorel::net::EventLoop> loop) : Channel(std::move(loop)) {}
    bool isActive() const noexcept override { return true; }
    bool isWritable() const noexcept override { return writable; }
    // Changing this flag tells nobody. A test must also call parentChannelWritabilityChanged, as
    // the pipeline would.
    bool writable = true;

protected:
    void write0(std::any, std::optional<vorel::net::Promise<void>>) override {}
    void flush0() override {}
    void read0() override {}
    void close0(vorel::net::CloseMode, std::optional<vorel::net::Promise<void>>) override {}
    std::any getOption0(std::string_view name) const override
    {
        // Auto-read is answered here as on; other options fall through to the base class.
        if (name == vorel::net::ChannelOptions::autoRead.name) return true;
        return Channel::getOption0(name);
    }
};

struct Sent {
    SSHMessage message;
    // Kept as a flag because the promise itself is completed as soon as the message is recorded.
    bool withPromise;
};

class RecordingConnection final : public SSHMultiplexerDelegate {
public:
    std::shared_ptr<vorel::net::Channel> parentChannel() const override { return parent; }
    void writeFromChannel(const SSHMessage& message, std::optional<vorel::net::Promise<void>> promise) override
    {
        sent.push_back({message, promise.has_value()});
        // Succeeding at once stands for a transport write that completes immediately, so a test
        // can check a child's write future right after the flush, with no waiting.
        if (promise) promise->succeed();
    }
    void flushFromChannel() override {}

    std::shared_ptr<vorel::net::Channel> parent;
    std::vector<Sent> sent;
};

class MultiplexerTest : public testing::Test {
protected:
    // The multiplexer is built on the loop, where the tests also drive it. Waiting for the task
    // means both pointers are set before a test body runs.
    MultiplexerTest() : group(1, "mux-test"), loop(group.next())
    {
        loop->submit([this] {
            connection.parent = std::make_shared<ParentChannel>(loop);
            multiplexer = std::make_shared<SSHChannelMultiplexer>(&connection, vorel::net::ByteBufferAllocator{}, std::nullopt);
        }).wait();
    }
    // Teardown also runs on the loop and is waited for, so the task is done with `connection` and
    // `multiplexer` before the members are destroyed. The multiplexer is told its handler is gone
    // before it is released, and the parent goes last.
    ~MultiplexerTest() override
    {
        loop->submit([this] {
            multiplexer->parentHandlerRemoved();
            multiplexer.reset();
            connection.parent.reset();
        }).wait();
    }

    template <class F>
    auto onLoop(F f)
    {
        // Blocks until `f` has run and hands back its result, so `f` may capture the test's locals
        // by reference.
        return loop->submit(std::move(f)).wait();
    }

    // A channel we opened and the peer confirmed with `window` and `maximumPacket`.
    std::shared_ptr<SSHChildChannel> openChannel(std::uint32_t window, std::uint32_t maximumPacket)
    {
        // To be called on the loop. The peer's number for the channel is fixed at 50, while
        // `window` and `maximumPacket` limit what we may send, not what we accept.
        auto child = multiplexer->createChildChannel(std::nullopt);
        child->configure(std::nullopt, SSHChannelType::session());
        multiplexer->receiveMessage(
            SSHMessage::ChannelOpenConfirmationMessage{child->localChannelID(), 50, window, maximumPacket});
        // Drops the CHANNEL_OPEN, so a test's counts and indexes into `sent` start with its own
        // traffic.
        connection.sent.clear();
        return child;
    }

    std::vector<std::uint32_t> dataSizes() const
    {
        // Sizes of the plain data messages in the order sent. Control messages and extended data
        // are skipped.
        std::vector<std::uint32_t> sizes;
        for (const auto& s : connection.sent)
            if (const auto* data = s.message.getIf<SSHMessage::ChannelDataMessage>()) sizes.push_back(data->data.readableBytes());
        return sizes;
    }

    // `group` must stay declared before `loop`, which is initialized from group.next().
    vorel::net::EventLoopGroup group;
    std::shared_ptr<vorel::net::EventLoop> loop;
    RecordingConnection connection;
    std::shared_ptr<SSHChannelMultiplexer> multiplexer;
};

SSHChannelData bytes(std::size_t count)
{
    return SSHChannelData{SSHChannelData::DataType::channel, ByteBuffer::fromBytes(std::vector<std::uint8_t>(count, 7))};
}

// Turns a WireSSHError into its text, and a step that throws nothing into "no error", so a missing
// error shows up as a plain mismatch. Exceptions of other types pass through and fail the test.
std::string diagnosticsOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const WireSSHError& e) {
        return e.description();
    }
    return "no error";
}

} // namespace

TEST_F(MultiplexerTest, FlushedWritesLeaveInChunksOfThePeersPacketLimitWithThePromiseOnTheLast)
{
    onLoop([this] {
        auto child = openChannel(2097152, 32768);
        auto written = child->write(bytes(100000));
        child->flush();
        // 100000 bytes make three full packets of 32768 (98304 bytes) and a remainder of 1696. The
        // window of 2097152 does not limit anything here.
        EXPECT_EQ(dataSizes(), (std::vector<std::uint32_t>{32768, 32768, 32768, 1696}));
        ASSERT_EQ(connection.sent.size(), 4u);
        // A promise on an earlier chunk would report the write as done while part of it was still
        // unsent.
        EXPECT_FALSE(connection.sent[2].withPromise);
        EXPECT_TRUE(connection.sent[3].withPromise);
        EXPECT_TRUE(written.isCompleted());
    });
}

TEST_F(MultiplexerTest, DataBeyondThePeersWindowWaitsForItsAdjust)
{
    onLoop([this] {
        auto child = openChannel(10, 32768);
        auto written = child->write(bytes(25));
        // 25 bytes waiting against a window of 10 make the channel unwritable even before the
        // flush.
        EXPECT_FALSE(child->isWritable());
        child->flush();
        EXPECT_EQ(dataSizes(), (std::vector<std::uint32_t>{10}));
        EXPECT_FALSE(written.isCompleted());
        multiplexer->receiveMessage(SSHMessage::ChannelWindowAdjustMessage{child->localChannelID(), 100});
        multiplexer->parentChannelReadComplete(); // the burst that carried the adjust ends
        // The first 10 bytes used up the window; the adjust of 100 lets the remaining 15 follow
        // without another flush.
        EXPECT_EQ(dataSizes(), (std::vector<std::uint32_t>{10, 15}));
        EXPECT_TRUE(written.isCompleted());
        EXPECT_TRUE(child->isWritable());
    });
}

TEST_F(MultiplexerTest, AZeroMaximumPacketEndsTheChannelInsteadOfSpinning)
{
    onLoop([this] {
        auto child = multiplexer->createChildChannel(std::nullopt);
        child->configure(std::nullopt, SSHChannelType::session());
        // The window of 1000 would allow data, but packets of at most 0 bytes could never carry
        // it. The confirmation is sent by hand because openChannel would clear the CHANNEL_OPEN
        // counted below.
        multiplexer->receiveMessage(SSHMessage::ChannelOpenConfirmationMessage{child->localChannelID(), 50, 1000, 0});
        EXPECT_FALSE(child->isActive());
        ASSERT_EQ(connection.sent.size(), 2u); // our CHANNEL_OPEN, then our CHANNEL_CLOSE, and no data
        EXPECT_TRUE(connection.sent[1].message.is<SSHMessage::ChannelCloseMessage>());
    });
    // Counted in a later loop task, so that cleanup the close may have left to the loop can run
    // first.
    const auto closed = onLoop([this] { return multiplexer->channelCount(); });
    EXPECT_EQ(closed, 0u);
}

TEST_F(MultiplexerTest, StrayChannelNumbersAreConnectionErrorsUnlessTheChannelJustFailed)
{
    onLoop([this] {
        EXPECT_EQ(diagnosticsOf([&] { multiplexer->receiveMessage(SSHMessage::ChannelDataMessage{7, ByteBuffer()}); }),
                  "WireSSHError.protocolViolation: Protocol channel violated due to Unexpected request with local "
                  "channel id 7");
        // A peer that overruns the window fails that channel only; its late traffic is dropped until its close.
        auto child = openChannel(1000, 32768);
        const auto id = child->localChannelID();
        // One byte more than the window we grant. The 1000 above is the peer's window for our data
        // and plays no part in this.
        multiplexer->receiveMessage(SSHMessage::ChannelDataMessage{id, bytes(ChildChannelWindowManager::defaultTargetWindowSize + 1).data});
        EXPECT_TRUE(connection.sent.back().message.is<SSHMessage::ChannelCloseMessage>());
    });
    // Channel 0 is the one opened above, the first of a fresh multiplexer. Its late data and the
    // peer's close pass quietly, but that close retires the number, so the same kind of data
    // afterwards is a connection error.
    onLoop([this] {
        multiplexer->receiveMessage(SSHMessage::ChannelDataMessage{0, ByteBuffer::fromString("late")});
        multiplexer->receiveMessage(SSHMessage::ChannelCloseMessage{0});
        EXPECT_EQ(diagnosticsOf([&] { multiplexer->receiveMessage(SSHMessage::ChannelDataMessage{0, ByteBuffer()}); }),
                  "WireSSHError.protocolViolation: Protocol channel violated due to Unexpected request with local "
                  "channel id 0");
    });
}

// While the connection cannot take more, channels hold their data (and say they are unwritable) instead of
// piling it up below; control messages still go.
TEST_F(MultiplexerTest, TheConnectionsWritabilityHoldsAndReleasesChannelData)
{
    onLoop([this] {
        auto child = openChannel(2097152, 32768);
        auto parent = std::static_pointer_cast<ParentChannel>(connection.parent);
        // The flag is set before the event is fired, so a channel that asks the parent during the
        // event sees the new state.
        parent->writable = false;
        multiplexer->parentChannelWritabilityChanged(false);
        EXPECT_FALSE(child->isWritable());
        auto written = child->write(bytes(1000));
        child->flush();
        EXPECT_TRUE(dataSizes().empty());
        EXPECT_EQ(child->bufferedOutboundBytes(), 1000u);
        parent->writable = true;
        multiplexer->parentChannelWritabilityChanged(true);
        EXPECT_TRUE(child->isWritable());
        // The flush made while the connection was blocked still counts: the 1000 bytes leave on
        // the writability event alone.
        EXPECT_EQ(dataSizes(), (std::vector<std::uint32_t>{1000}));
        EXPECT_TRUE(written.isCompleted());
        EXPECT_EQ(child->bufferedOutboundBytes(), 0u);
    });
}

// A channel that failed while its open was unanswered has no peer number to close; once the confirmation
// arrives it is closed there, so it does not stay open on the server for the life of the connection.
TEST_F(MultiplexerTest, AConfirmationAfterTheChannelFailedIsAnsweredWithAClose)
{
    onLoop([this] {
        auto child = multiplexer->createChildChannel(std::nullopt);
        child->configure(std::nullopt, SSHChannelType::session());
        const auto id = child->localChannelID();
        // Closed before any confirmation, so the peer's number is still unknown. Clearing `sent`
        // afterwards leaves just the answer to the confirmation to be counted.
        child->close();
        connection.sent.clear();
        multiplexer->receiveMessage(SSHMessage::ChannelOpenConfirmationMessage{id, 77, 1000, 32768});
        ASSERT_EQ(connection.sent.size(), 1u);
        const auto* close = connection.sent[0].message.getIf<SSHMessage::ChannelCloseMessage>();
        ASSERT_TRUE(close);
        // The close must carry the peer's number from the confirmation, 77, not our local one.
        EXPECT_EQ(close->recipientChannel, 77u);
    });
}

TEST_F(MultiplexerTest, ChannelNumbersWrapAfterTheLargestPositiveInt32)
{
    onLoop([this] {
        // Starts at 2^31 - 1, so the next number would be 2147483648 but has to be 0.
        multiplexer->setNextChannelIDForTesting(2147483647);
        EXPECT_EQ(multiplexer->createChildChannel(std::nullopt)->localChannelID(), 2147483647u);
        EXPECT_EQ(multiplexer->createChildChannel(std::nullopt)->localChannelID(), 0u);
        multiplexer->parentChannelInactive();
        // Once the connection is inactive, creating a channel throws instead of handing out
        // another number.
        EXPECT_EQ(diagnosticsOf([&] { multiplexer->createChildChannel(std::nullopt); }), "WireSSHError.tcpShutdown");
    });
}

TEST_F(MultiplexerTest, ExtendedDataOfOtherTypesIsChargedAndGrantedBackButNotDelivered)
{
    onLoop([this] {
        auto child = openChannel(1000, 32768);
        // Half of the target window is enough to make the channel grant bytes back.
        const std::uint32_t half = ChildChannelWindowManager::defaultTargetWindowSize / 2;
        multiplexer->receiveMessage(
            SSHMessage::ChannelExtendedDataMessage{child->localChannelID(), 5, bytes(half).data});
        ASSERT_EQ(connection.sent.size(), 0u); // queued until the read burst ends
        multiplexer->parentChannelReadComplete();
        ASSERT_EQ(connection.sent.size(), 1u);
        const auto* adjust = connection.sent[0].message.getIf<SSHMessage::ChannelWindowAdjustMessage>();
        ASSERT_TRUE(adjust);
        // The undelivered bytes are returned in full and none stay counted as buffered; otherwise
        // such data would shrink the window for good.
        EXPECT_EQ(adjust->bytesToAdd, half);
        EXPECT_EQ(child->windowManager().bufferedBytes(), 0u);
    });
}
