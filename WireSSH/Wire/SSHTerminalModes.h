#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/Precondition.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace wiressh {

using vorel::net::ByteBuffer;

// The opcodes named in the SSH connection protocol's encoded terminal modes
// (TTY_OP_END, 0, excepted), as (name, number).
#define WIRESSH_TERMINAL_MODE_OPCODES(X)                                                                    \
    X(VINTR, 1) X(VQUIT, 2) X(VERASE, 3) X(VKILL, 4) X(VEOF, 5) X(VEOL, 6) X(VEOL2, 7) X(VSTART, 8)          \
    X(VSTOP, 9) X(VSUSP, 10) X(VDSUSP, 11) X(VREPRINT, 12) X(VWERASE, 13) X(VLNEXT, 14) X(VFLUSH, 15)       \
    X(VSWTCH, 16) X(VSTATUS, 17) X(VDISCARD, 18)                                                            \
    X(IGNPAR, 30) X(PARMRK, 31) X(INPCK, 32) X(ISTRIP, 33) X(INLCR, 34) X(IGNCR, 35) X(ICRNL, 36)           \
    X(IUCLC, 37) X(IXON, 38) X(IXANY, 39) X(IXOFF, 40) X(IMAXBEL, 41)                                       \
    X(ISIG, 50) X(ICANON, 51) X(XCASE, 52) X(ECHO, 53) X(ECHOE, 54) X(ECHOK, 55) X(ECHONL, 56)              \
    X(NOFLSH, 57) X(TOSTOP, 58) X(IEXTEN, 59) X(ECHOCTL, 60) X(ECHOKE, 61) X(PENDIN, 62)                    \
    X(OPOST, 70) X(OLCUC, 71) X(ONLCR, 72) X(OCRNL, 73) X(ONOCR, 74) X(ONLRET, 75)                          \
    X(CS7, 90) X(CS8, 91) X(PARENB, 92) X(PARODD, 93)                                                       \
    X(TTY_OP_ISPEED, 128) X(TTY_OP_OSPEED, 129)

// The terminal modes of a pseudo-terminal request: at most one value per opcode.
class SSHTerminalModes {
public:
    // A mode opcode: any byte but 0, which marks the end of the encoding.
    class Opcode {
    public:
        constexpr Opcode(std::uint8_t rawValue) : rawValue_(rawValue) // NOLINT: made from integer constants
        {
            WIRESSH_PRECONDITION(rawValue != 0, "terminal-mode opcode 0 is the end marker");
        }
        constexpr std::uint8_t rawValue() const noexcept { return rawValue_; }
        void setRawValue(std::uint8_t rawValue)
        {
            WIRESSH_PRECONDITION(rawValue != 0, "terminal-mode opcode 0 is the end marker");
            rawValue_ = rawValue;
        }
        // "SSHTerminalModes.Opcode.ECHO", or "SSHTerminalModes.Opcode(rawValue: 42)" when unnamed.
        std::string description() const;

        friend constexpr auto operator<=>(Opcode, Opcode) noexcept = default;

#define WIRESSH_DECLARE_OPCODE(name, number) static const Opcode name;
        WIRESSH_TERMINAL_MODE_OPCODES(WIRESSH_DECLARE_OPCODE)
#undef WIRESSH_DECLARE_OPCODE

    private:
        std::uint8_t rawValue_;
    };

    // The argument of an opcode: a character, a flag 0/1 or a speed in bits per second.
    struct OpcodeValue {
        constexpr OpcodeValue(std::uint32_t value = 0) : rawValue(value) {} // NOLINT: made from integer constants
        std::uint32_t rawValue;
        friend constexpr auto operator<=>(OpcodeValue, OpcodeValue) noexcept = default;
    };

    using Mapping = std::map<Opcode, OpcodeValue>;

    SSHTerminalModes() = default;
    explicit SSHTerminalModes(Mapping mapping) : modeMapping(std::move(mapping)) {}

    Mapping modeMapping;

    friend bool operator==(const SSHTerminalModes&, const SSHTerminalModes&) = default;
};

#define WIRESSH_DEFINE_OPCODE(name, number) \
    inline constexpr SSHTerminalModes::Opcode SSHTerminalModes::Opcode::name{number};
WIRESSH_TERMINAL_MODE_OPCODES(WIRESSH_DEFINE_OPCODE)
#undef WIRESSH_DEFINE_OPCODE

// Appends the encoded modes (opcode byte and uint32 value per entry, then the
// end byte 0), without the string length around them. Returns 5 * entries + 1.
std::size_t writeSSHTerminalModes(ByteBuffer& buffer, const SSHTerminalModes& modes);

// Reads the encoded modes from the bytes of the modes string. Stops at the end
// byte or at an opcode of 160 or more; running out of bytes is not an error.
// A value cut short throws WireSSHError (protocol violation).
SSHTerminalModes readSSHTerminalModes(ByteBuffer modes);

} // namespace wiressh

template <>
struct std::hash<wiressh::SSHTerminalModes::Opcode> {
    std::size_t operator()(wiressh::SSHTerminalModes::Opcode opcode) const noexcept { return opcode.rawValue(); }
};

template <>
struct std::hash<wiressh::SSHTerminalModes::OpcodeValue> {
    std::size_t operator()(wiressh::SSHTerminalModes::OpcodeValue value) const noexcept
    {
        return std::hash<std::uint32_t>{}(value.rawValue);
    }
};

template <>
struct std::hash<wiressh::SSHTerminalModes> {
    std::size_t operator()(const wiressh::SSHTerminalModes& modes) const noexcept;
};
