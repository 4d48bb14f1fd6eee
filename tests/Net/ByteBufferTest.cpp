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

TEST(ByteBuffer, ExclusiveSlicesWriteInPlaceOnlyWhenNoOtherBufferSeesTheirBytes)
{
    // Sole holder: the slice writes into the bytes it was given, and the source can never reach them again.
    ByteBuffer source = ByteBuffer::fromString("headerPAYLOADtail");
    ASSERT_TRUE(source.moveReaderIndex(6));
    auto packet = source.readExclusiveSlice(7);
    ASSERT_TRUE(packet);
    const auto* before = packet->readableView().data();
    packet->mutableReadableView()[0] = 'p';
    EXPECT_EQ(packet->readableView().data(), before) << "written in place";
    EXPECT_EQ(packet->readableString(), "pAYLOAD");
    EXPECT_EQ(source.readableString(), "tail");
    EXPECT_FALSE(source.setReaderIndex(6));
    EXPECT_FALSE(source.moveReaderIndex(-1));
    EXPECT_FALSE(source.getSlice(6, 7).has_value());
    EXPECT_FALSE(source.getInteger<std::uint8_t>(12).has_value());
    EXPECT_FALSE(source.setBytes(0, std::vector<std::uint8_t>{'x'}));

    // The source may go on writing, compact and clear without touching what it handed over.
    source.writeString("MORE");
    source.discardReadBytes();
    EXPECT_EQ(source.readableString(), "tailMORE");
    source.clear();
    source.writeString(std::string(64, 'z'));
    EXPECT_EQ(packet->readableString(), "pAYLOAD");

    // A view of the slice (a payload, say) shares it: writes on either side copy first, and once the
    // other is gone the survivor writes in place again.
    auto payload = packet->getSlice(1, 3);
    ASSERT_TRUE(payload);
    packet->mutableReadableView()[1] = '#';
    EXPECT_EQ(payload->readableString(), "AYL");
    packet.reset();
    const auto* alone = payload->readableView().data();
    payload->mutableReadableView()[0] = 'a';
    EXPECT_EQ(payload->readableView().data(), alone);
    EXPECT_EQ(payload->readableString(), "aYL");
}

TEST(ByteBuffer, ExclusiveSliceOfBytesAnotherBufferSeesStillCopiesOnWrite)
{
    ByteBuffer source = ByteBuffer::fromString("abcdef");
    const ByteBuffer copy = source;               // sees every byte of source
    const auto earlier = source.getSlice(0, 3);   // sees the bytes the slice will take
    auto taken = source.readExclusiveSlice(3);
    ASSERT_TRUE(taken && earlier);
    taken->mutableReadableView()[0] = 'X';
    EXPECT_EQ(taken->readableString(), "Xbc");
    EXPECT_EQ(copy.readableString(), "abcdef");
    EXPECT_EQ(earlier->readableString(), "abc");
    EXPECT_EQ(source.readableString(), "def");
    EXPECT_FALSE(source.readExclusiveSlice(4).has_value()) << "more than is readable";
}
