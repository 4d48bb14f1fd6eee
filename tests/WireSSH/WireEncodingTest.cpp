/*
 * Tests the basic readers and writers for SSH wire data: strings, booleans, text, name lists and
 * random bytes. Two contracts run through the tests. Readers give an empty result and leave the
 * reader index alone when data is incomplete, and writers append to the buffer and return the
 * number of bytes added. rewindReaderOnFailure extends the first contract to parsers made of
 * several reads.
 */
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include "BytesHelpers.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;

TEST(WireEncoding, IncompleteStringConsumesNothingUntilItArrives)
{
    // The length announces five bytes but three are present. Once the other two arrive, the same
    // read succeeds and the index moves to 9, four for the length and five for the content.
    auto buffer = bufferOf({0x00, 0x00, 0x00, 0x05, 0x61, 0x62, 0x63});
    EXPECT_FALSE(readSSHString(buffer));
    EXPECT_EQ(buffer.readerIndex(), 0u);

    buffer.writeBytes(Bytes{0x64, 0x65});
    const auto string = readSSHString(buffer);
    ASSERT_TRUE(string);
    EXPECT_EQ(readable(*string), bytesOf("abcde"));
    EXPECT_EQ(buffer.readerIndex(), 9u);

    // Too short even for the four-byte length, so all three readers must wait alike.
    auto lengthOnly = bufferOf({0x00, 0x00, 0x01});
    EXPECT_FALSE(readSSHString(lengthOnly));
    EXPECT_FALSE(readSSHText(lengthOnly));
    EXPECT_FALSE(readSSHNameList(lengthOnly));
    EXPECT_EQ(lengthOnly.readerIndex(), 0u);
}

TEST(WireEncoding, StringSliceKeepsItsBytesWhenTheParentIsWrittenOrGrows)
{
    auto buffer = bufferOf(sshString("key"));
    const auto slice = readSSHString(buffer);
    ASSERT_TRUE(slice);
    // Offset 4 is just past the length, so this overwrites the very bytes the slice refers to. The
    // large write that follows makes the buffer grow, and the slice must survive both.
    ASSERT_TRUE(buffer.setBytes(4, Bytes{'X', 'X', 'X'}));
    buffer.writeRepeating(0xEE, 4096);
    EXPECT_EQ(readable(*slice), bytesOf("key"));
}

TEST(WireEncoding, BooleansReadAnyNonZeroByteAsTrue)
{
    auto buffer = bufferOf({0x02, 0x00, 0x01});
    EXPECT_EQ(readSSHBoolean(buffer), true);
    EXPECT_EQ(readSSHBoolean(buffer), false);
    EXPECT_EQ(readSSHBoolean(buffer), true);
    // With no byte left the result is empty, which callers must tell apart from false.
    EXPECT_EQ(readSSHBoolean(buffer), std::nullopt);
}

TEST(WireEncoding, TextIsRepairedNeverRejected)
{
    // EF BF BD is the replacement character U+FFFD. In the first row C3 lacks its continuation
    // byte and is replaced, while 28 is kept as an ordinary parenthesis. The surrogate gets one
    // replacement for each of its three bytes.
    const struct {
        Bytes in;
        std::string out;
    } cases[] = {
        {{0xC3, 0x28}, "\xEF\xBF\xBD("},
        {{0xC3, 0xA9}, "\xC3\xA9"},
        {{0xE2, 0x82}, "\xEF\xBF\xBD"},                    // truncated sequence: one replacement
        {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate is not UTF-8
        {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
        {{0xFF, 'a'}, "\xEF\xBF\xBD" "a"},
    };
    for (const auto& c : cases) {
        auto buffer = bufferOf(sshString(c.in));
        EXPECT_EQ(readSSHText(buffer), c.out);
        EXPECT_EQ(buffer.readableBytes(), 0u);
    }
}

TEST(WireEncoding, NameListsDropEmptyNames)
{
    const struct {
        std::string wire;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}},
        {"a,,b", {"a", "b"}},
        {",a,", {"a"}},
        {"curve25519-sha256,ext-info-c", {"curve25519-sha256", "ext-info-c"}},
    };
    for (const auto& c : cases) {
        auto buffer = bufferOf(sshString(c.wire));
        EXPECT_EQ(readSSHNameList(buffer), c.names) << c.wire;
    }
}

TEST(WireEncoding, WritersAppendAndReturnTheBytesWritten)
{
    // Lengths count bytes: the names a and b make 3 with their comma, and one accented letter
    // makes 2.
    const struct {
        std::function<std::size_t(ByteBuffer&)> write;
        Bytes expected;
    } cases[] = {
        {[](ByteBuffer& b) { return writeSSHNameList(b, {}); }, {0, 0, 0, 0}},
        {[](ByteBuffer& b) { return writeSSHNameList(b, {"a", "b"}); }, {0, 0, 0, 3, 0x61, 0x2C, 0x62}},
        {[](ByteBuffer& b) { return writeSSHString(b, "\xC3\xA9"); }, {0, 0, 0, 2, 0xC3, 0xA9}},
        {[](ByteBuffer& b) { return writeSSHBytes(b, Bytes{1, 2, 3}); }, {0, 0, 0, 3, 1, 2, 3}},
        {[](ByteBuffer& b) { return writeSSHBoolean(b, true) + writeSSHBoolean(b, false); }, {1, 0}},
    };
    for (const auto& c : cases) {
        auto buffer = bufferOf({0xAA}); // writers append after what is there
        EXPECT_EQ(c.write(buffer), c.expected.size());
        EXPECT_EQ(readable(buffer), concat({{0xAA}, c.expected}));
    }
}

TEST(WireEncoding, WriteBufferLeavesTheSourceUnconsumed)
{
    auto source = bufferOf({0, 0, 0, 2, 'h', 'i'});
    // Skips the length, so only "hi" counts as content; written out, it gets a new length and
    // comes to 6 bytes.
    source.moveReaderIndex(4);
    ByteBuffer out;
    EXPECT_EQ(writeSSHBuffer(out, source), 6u);
    EXPECT_EQ(readable(out), sshString("hi"));
    EXPECT_EQ(source.readableBytes(), 2u);

    // Writing a buffer into itself must not read freed storage.
    EXPECT_EQ(writeSSHBuffer(source, source), 6u);
    EXPECT_EQ(readable(source), concat({bytesOf("hi"), sshString("hi")}));
}

TEST(WireEncoding, RandomBytesWriteExactlyTheCountAskedFor)
{
    for (std::size_t count : {0u, 1u, 7u, 15u, 64u}) {
        ByteBuffer buffer;
        EXPECT_EQ(writeRandomBytes(buffer, count), count);
        EXPECT_EQ(buffer.readableBytes(), count);
    }
    ByteBuffer a, b;
    writeRandomBytes(a, 32);
    writeRandomBytes(b, 32);
    // Two equal runs of 32 random bytes are too unlikely to make this test unstable.
    EXPECT_NE(readable(a), readable(b));
}

TEST(WireEncoding, RewindRestoresTheBufferAfterNothingOrAnError)
{
    // Nine bytes hold the first string; the two after it are only half a length, so a second read
    // cannot complete.
    const Bytes wire = concat({sshString("first"), {0x00, 0x00}});
    auto buffer = bufferOf(wire);

    // Consumes a whole string, then finds the second one missing.
    auto twoStrings = [](ByteBuffer& b) -> std::optional<int> {
        if (!readSSHString(b) || !readSSHString(b)) return std::nullopt;
        return 2;
    };
    EXPECT_EQ(rewindReaderOnFailure(buffer, twoStrings), std::nullopt);
    EXPECT_EQ(buffer.readerIndex(), 0u);

    auto throwing = [](ByteBuffer& b) -> std::optional<int> {
        readSSHString(b);
        throw WireSSHError::invalidSSHMessage("bad field");
    };
    try {
        rewindReaderOnFailure(buffer, throwing);
        FAIL() << "the error must pass through";
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.description(), "WireSSHError.invalidSSHMessage: bad field");
    }
    // The failed attempt and the exception have both left the buffer as it was, so the next parser
    // can start from the first string.
    EXPECT_EQ(buffer.readerIndex(), 0u);
    EXPECT_EQ(readable(buffer), wire);

    auto oneString = [](ByteBuffer& b) -> std::optional<std::string> { return readSSHText(b); };
    EXPECT_EQ(rewindReaderOnFailure(buffer, oneString), "first");
    // Success must not rewind: 9 of the 11 bytes stay consumed.
    EXPECT_EQ(buffer.readableBytes(), 2u);
}

// A trailing blank, other letter case and a mere prefix all count as different names.
TEST(WireEncoding, BufferMatchesNameComparesExactBytes)
{
    EXPECT_TRUE(bufferMatchesName(bufferOf(bytesOf("ssh-rsa")), "ssh-rsa"));
    EXPECT_FALSE(bufferMatchesName(bufferOf(bytesOf("ssh-rsa ")), "ssh-rsa"));
    EXPECT_FALSE(bufferMatchesName(bufferOf(bytesOf("SSH-RSA")), "ssh-rsa"));
    EXPECT_FALSE(bufferMatchesName(bufferOf(bytesOf("ssh-rs")), "ssh-rsa"));
    EXPECT_TRUE(bufferMatchesName(ByteBuffer(), ""));
}
