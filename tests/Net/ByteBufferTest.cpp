#include "Net/ByteBuffer.h"

#include <gtest/gtest.h>

using vorel::net::ByteBuffer;

TEST(ByteBuffer, IntegersAreBigEndianAndIncompleteReadsConsumeNothing)
{
    ByteBuffer buffer;
    buffer.writeInteger<std::uint32_t>(0x01020304);
    buffer.writeInteger<std::uint16_t>(0xA0B0);
    buffer.writeInteger<std::uint8_t>(0xFF);
    EXPECT_EQ(buffer.readableCopy(), (std::vector<std::uint8_t>{1, 2, 3, 4, 0xA0, 0xB0, 0xFF}));

    EXPECT_EQ(buffer.readInteger<std::uint32_t>(), 0x01020304u);
    EXPECT_EQ(buffer.readInteger<std::uint16_t>(), 0xA0B0u);
    EXPECT_FALSE(buffer.readInteger<std::uint16_t>().has_value());
    EXPECT_EQ(buffer.readerIndex(), 6u);
    EXPECT_EQ(buffer.readInteger<std::uint8_t>(), 0xFFu);
}

TEST(ByteBuffer, SlicesShareBytesButWritesCopyFirst)
{
    ByteBuffer buffer = ByteBuffer::fromString("hello world");
    auto slice = buffer.getSlice(6, 5);
    ASSERT_TRUE(slice);
    EXPECT_EQ(slice->readableString(), "world");

    // Writing into the original must not show through the slice, and the reverse.
    ASSERT_TRUE(buffer.setBytes(6, std::vector<std::uint8_t>{'W'}));
    EXPECT_EQ(slice->readableString(), "world");
    slice->writeString("!");
    EXPECT_EQ(slice->readableString(), "world!");
    EXPECT_EQ(buffer.readableString(), "hello World");

    ByteBuffer copy = buffer;
    copy.mutableReadableView()[0] = 'J';
    EXPECT_EQ(buffer.readableString(), "hello World");
    EXPECT_EQ(copy.readableString(), "Jello World");
}

TEST(ByteBuffer, IndicesRefuseToLeaveTheirRange)
{
    ByteBuffer buffer = ByteBuffer::fromString("abc");
    EXPECT_FALSE(buffer.setReaderIndex(4));
    EXPECT_FALSE(buffer.moveReaderIndex(-1));
    EXPECT_TRUE(buffer.moveReaderIndex(3));
    EXPECT_EQ(buffer.readableBytes(), 0u);
    EXPECT_FALSE(buffer.readSlice(1));
    EXPECT_FALSE(buffer.getSlice(2, 2));
    EXPECT_FALSE(buffer.setInteger<std::uint32_t>(0, 1));
}

TEST(ByteBuffer, DiscardReadBytesKeepsTheUnreadTail)
{
    ByteBuffer buffer = ByteBuffer::fromString("0123456789");
    buffer.moveReaderIndex(4);
    ByteBuffer shared = buffer;
    buffer.discardReadBytes();
    EXPECT_EQ(buffer.readerIndex(), 0u);
    EXPECT_EQ(buffer.readableString(), "456789");
    EXPECT_EQ(shared.readableString(), "456789");
    buffer.writeString("ab");
    EXPECT_EQ(buffer.readableString(), "456789ab");
    EXPECT_EQ(shared.readableString(), "456789");
}

TEST(ByteBuffer, WriteBufferConsumesTheSource)
{
    ByteBuffer target = ByteBuffer::fromString("x");
    ByteBuffer source = ByteBuffer::fromString("yz");
    EXPECT_EQ(target.writeBuffer(source), 2u);
    EXPECT_EQ(target.readableString(), "xyz");
    EXPECT_EQ(source.readableBytes(), 0u);

    // Appending a buffer to itself reads the bytes that were there before.
    EXPECT_EQ(target.writeBuffer(target), 3u);
    EXPECT_EQ(target.readableString(), "xyz");
    EXPECT_EQ(target.writerIndex(), 6u);
}
