/*
 * Steps the byte accounting behind channel flow control by hand, without a network. One manager
 * tracks the window that limits what the peer may send; the other derives writability from queued
 * bytes, the window the peer granted and the state of the parent. Both keep running totals, so the
 * order of calls within a test matters. The last test covers data type codes, names and limits.
 */
#include "WireSSH/Channels/ChildChannelWindowManager.h"
#include "WireSSH/Channels/ChildChannelWritabilityManager.h"
#include "WireSSH/Channels/SSHChannelData.h"
#include "WireSSH/WireSSHError.h"

#include <gtest/gtest.h>

using namespace wiressh;

namespace {
// 16 MiB, or 16777216 bytes. It has to equal the window a default-built ChildChannelWindowManager
// starts with, since the tests below use it up exactly.
constexpr std::uint32_t window = 1u << 24;

// Gives the error as "type: diagnostics" so that both are compared at once. Exceptions of other
// types pass through and fail the test.
std::string diagnosticsOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const WireSSHError& e) {
        return WireSSHError::typeName(e.type()).data() + std::string(": ") + e.diagnostics().value_or("");
    }
    return "no error";
}
} // namespace

TEST(ChildChannelWindowManager, PeerMaySendTheWholeWindowAndNotOneByteMore)
{
    ChildChannelWindowManager manager;
    manager.receivedData(window);
    EXPECT_EQ(manager.currentWindowSize(), 0u);
    EXPECT_EQ(diagnosticsOf([&] { manager.receivedData(1); }), "flowControlViolation: Window size 0, bad increment 1");
    // The refused byte is not counted as buffered.
    EXPECT_EQ(manager.bufferedBytes(), window);
}

TEST(ChildChannelWindowManager, CreditReturnsOnlyOnceHalfTheWindowWasConsumed)
{
    ChildChannelWindowManager manager;
    manager.receivedData(window / 2);
    EXPECT_EQ(manager.unbufferBytes(window / 2 - 1), std::nullopt);
    // This byte brings the consumed total to 8388608, half the window, and the whole amount comes
    // back as one increment.
    const auto increment = manager.unbufferBytes(1);
    ASSERT_TRUE(increment);
    EXPECT_EQ(increment->rawValue, window / 2);
    EXPECT_EQ(manager.currentWindowSize(), window);

    // Bytes still waiting in the channel are not granted again until they are delivered.
    ChildChannelWindowManager buffered;
    buffered.receivedData(window / 2 + 100);
    const auto partial = buffered.unbufferBytes(window / 2);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->rawValue, window / 2);
    // Receiving half plus 100 leaves half minus 100; the grant of half lifts that to the window
    // minus the 100 bytes still buffered.
    EXPECT_EQ(buffered.currentWindowSize(), window - 100);
}

TEST(ChildChannelWritabilityManager, WritableExactlyWhileQueuedBytesAreBelowThePeersWindow)
{
    ChildChannelWritabilityManager manager(true);
    EXPECT_FALSE(manager.isWritable()); // no window yet
    EXPECT_EQ(manager.bufferWrite(10), WritabilityChange::unchanged);
    EXPECT_EQ(manager.outboundWindowIncremented(10), WritabilityChange::unchanged); // 10 queued, 10 granted
    // Now 11 are granted against 10 queued. Equality was not enough.
    EXPECT_EQ(manager.outboundWindowIncremented(1), WritabilityChange::becameWritable);
    // 15 queued against 11 granted.
    EXPECT_EQ(manager.bufferWrite(5), WritabilityChange::becameUnwritable);
    EXPECT_EQ(manager.bytesSent(11), WritabilityChange::unchanged); // 4 queued, 0 granted
    EXPECT_EQ(manager.outboundWindowIncremented(100), WritabilityChange::becameWritable);
    EXPECT_EQ(manager.description(),
              "ChildChannelWritabilityManager(parentIsWritable: true, watermarkedController: "
              "OutboundFlowController(freeWindowSpace: 100, bufferedBytes: 4, isWritable: true))");

    ChildChannelWritabilityManager parentBlocked(false);
    // The window opens, but a blocked parent keeps the channel unwritable, so no change is
    // reported.
    EXPECT_EQ(parentBlocked.outboundWindowIncremented(100), WritabilityChange::unchanged);
    EXPECT_FALSE(parentBlocked.isWritable());
}

TEST(ChildChannelWritabilityManager, WindowPastUInt32IsAViolationAndChangesNothing)
{
    ChildChannelWritabilityManager manager;
    manager.outboundWindowIncremented(4294967295u);
    EXPECT_EQ(diagnosticsOf([&] { manager.outboundWindowIncremented(1); }),
              "protocolViolation: Protocol channel violated due to Peer incremented flow control window past UInt32.max");
    // The increment is checked before it is applied, so the window stays at its maximum and does
    // not wrap to 0.
    EXPECT_EQ(manager.watermarkedController().freeWindowSpace, 4294967295u);
}

TEST(SSHChannelData, DataTypesAndTheirNames)
{
    EXPECT_EQ(SSHChannelData::DataType::channel.code(), 0u);
    EXPECT_EQ(SSHChannelData::DataType::stdErr, SSHChannelData::DataType(1));
    EXPECT_EQ(SSHChannelData::DataType::channel.description(), "SSHChannelData.channel");
    EXPECT_EQ(SSHChannelData::DataType::stdErr.description(), "SSHChannelData.stdErr");
    EXPECT_EQ(SSHChannelData::DataType::extended(7).description(), "SSHChannelData(extended: 7)");
    EXPECT_EQ((SSHChannelData{SSHChannelData::DataType::stdErr, vorel::net::ByteBuffer::fromString("x")}),
              (SSHChannelData{SSHChannelData::DataType::stdErr, vorel::net::ByteBuffer::fromString("x")}));
    // Code 0 is reachable only as DataType::channel, and 4294967296 is one past 32 bits. Death
    // tests run the statement in a child process, so the test program itself survives.
    EXPECT_DEATH(SSHChannelData::DataType(0), "");
    EXPECT_DEATH(SSHChannelData::DataType::extended(4294967296LL), "");
}
