/*
 * Checks how terminal modes are written to and read from their wire form: one opcode byte and a
 * four-byte big-endian value per entry, closed by a zero byte. The writer's output is compared
 * byte for byte or read back, while the reader is also given input that the writer would not
 * produce. The remaining tests cover opcode names, equality with hashing, and the ban on opcode
 * zero.
 */
#include "WireSSH/Wire/SSHTerminalModes.h"
#include "WireSSH/Wire/WireEncoding.h"
#include "WireSSH/WireSSHError.h"

#include "BytesHelpers.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace wiressh;
using namespace wiressh::test;
using Modes = SSHTerminalModes;
using Op = SSHTerminalModes::Opcode;

TEST(SSHTerminalModes, WritesEntriesThenTheEndByte)
{
    ByteBuffer empty;
    EXPECT_EQ(writeSSHTerminalModes(empty, Modes()), 1u);
    EXPECT_EQ(readable(empty), Bytes{0x00});

    // Inside a request the modes form one string whose length is filled in afterwards.
    ByteBuffer inMessage;
    const auto at = beginSSHStringLength(inMessage);
    writeSSHTerminalModes(inMessage, Modes());
    finishSSHStringLength(inMessage, at);
    EXPECT_EQ(readable(inMessage), (Bytes{0, 0, 0, 1, 0}));

    ByteBuffer echo;
    // One opcode byte, four value bytes and the end byte make 6.
    EXPECT_EQ(writeSSHTerminalModes(echo, Modes({{Op::ECHO, 1}})), 6u);
    EXPECT_EQ(readable(echo), (Bytes{0x35, 0, 0, 0, 1, 0}));

    ByteBuffer three;
    const Modes modes({{Op::VINTR, 3}, {Op::TTY_OP_ISPEED, 38400}, {Op(19), 7}});
    // Three entries of five bytes plus the end byte make 16. Op(19) has no named constant here,
    // yet must survive the round trip.
    EXPECT_EQ(writeSSHTerminalModes(three, modes), 16u);
    EXPECT_EQ(readSSHTerminalModes(three), modes);
}

TEST(SSHTerminalModes, ReadsWhatPeersSend)
{
    // In the second row the value bytes 00 00 96 00 are 0x9600, which is 38400.
    const struct {
        Bytes wire;
        Modes::Mapping modes;
    } cases[] = {
        {{0x35, 0, 0, 0, 1, 0}, {{Op::ECHO, 1}}},
        {{0x80, 0, 0, 0x96, 0, 0}, {{Op::TTY_OP_ISPEED, 38400}}},
        {{0x35, 0, 0, 0, 1, 0x35, 0, 0, 0, 0, 0}, {{Op::ECHO, 0}}}, // the later value wins
        {{0xA0, 1, 2, 3, 4}, {}},                                  // 160 and above end the modes
        {{0x9F, 0, 0, 0, 7, 0}, {{Op(159), 7}}},
        {{0x35, 0, 0, 0, 1}, {{Op::ECHO, 1}}}, // no end byte
        {{0x35, 0, 0, 0, 1, 0, 0x36, 1, 1, 1, 1}, {{Op::ECHO, 1}}}, // bytes after the end are ignored
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(readSSHTerminalModes(bufferOf(c.wire)).modeMapping, c.modes);
}

TEST(SSHTerminalModes, ValueCutShortIsAProtocolViolation)
{
    // An entry that has begun must have all four value bytes, whereas a missing end byte is
    // accepted above.
    try {
        readSSHTerminalModes(bufferOf({0x35, 0x00, 0x00, 0x01}));
        FAIL() << "a three-byte value must be refused";
    } catch (const WireSSHError& error) {
        EXPECT_EQ(error.type(), WireSSHError::ErrorType::protocolViolation);
        EXPECT_EQ(error.diagnostics(), "Protocol ssh-connection violated due to invalid encoded terminal modes");
    }
}

TEST(SSHTerminalModes, OpcodesDescribeThemselves)
{
    EXPECT_EQ(Op(53).description(), "SSHTerminalModes.Opcode.ECHO");
    EXPECT_EQ(Op::VINTR.description(), "SSHTerminalModes.Opcode.VINTR");
    EXPECT_EQ(Op(129).description(), "SSHTerminalModes.Opcode.TTY_OP_OSPEED");
    // An opcode without a name falls back to its number.
    EXPECT_EQ(Op(42).description(), "SSHTerminalModes.Opcode(rawValue: 42)");
    EXPECT_EQ(Op::PARODD.rawValue(), 93);
}

TEST(SSHTerminalModes, EqualSetsHashEqually)
{
    const Modes a({{Op::ECHO, 1}, {Op::ICANON, 0}});
    const Modes b({{Op::ICANON, 0}, {Op::ECHO, 1}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Modes>{}(a), std::hash<Modes>{}(b));
    EXPECT_NE(a, Modes({{Op::ECHO, 0}, {Op::ICANON, 0}}));
    // The set needs both equality and hash to ignore the order of entries, or it would keep two
    // elements.
    std::unordered_set<Modes> set{a, b};
    EXPECT_EQ(set.size(), 1u);
}

TEST(SSHTerminalModesDeathTest, OpcodeZeroIsAProgrammingError)
{
    // The threadsafe style runs the death test in a freshly started process, not just a fork of
    // this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({ [[maybe_unused]] Op end(0); }, "end marker");
}
