/*
 * Converts terminal modes to and from a run of five-byte entries, an opcode and a 32-bit value,
 * closed by a zero byte, and also names opcodes and hashes whole mode sets. The modes sit in an
 * ordered map, so encoding and hash follow from the contents and not from the order of insertion.
 */
#include "WireSSH/Wire/SSHTerminalModes.h"

#include "WireSSH/WireSSHError.h"

namespace wiressh {

std::string SSHTerminalModes::Opcode::description() const
{
    switch (rawValue_) {
// Each row of the header's opcode table becomes one case, so a new row gets its name here without
// further edits.
#define WIRESSH_OPCODE_NAME(name, number) \
    case number: return "SSHTerminalModes.Opcode." #name;
        WIRESSH_TERMINAL_MODE_OPCODES(WIRESSH_OPCODE_NAME)
#undef WIRESSH_OPCODE_NAME
    default: return "SSHTerminalModes.Opcode(rawValue: " + std::to_string(rawValue_) + ")";
    }
}

std::size_t writeSSHTerminalModes(ByteBuffer& buffer, const SSHTerminalModes& modes)
{
    std::size_t written = 0;
    for (const auto& [opcode, value] : modes.modeMapping) {
        written += buffer.writeInteger<std::uint8_t>(opcode.rawValue());
        written += buffer.writeInteger<std::uint32_t>(value.rawValue);
    }
    written += buffer.writeInteger<std::uint8_t>(0);
    return written;
}

SSHTerminalModes readSSHTerminalModes(ByteBuffer modes)
{
    SSHTerminalModes result;
    while (modes.readableBytes() > 0) {
        const std::uint8_t opcode = *modes.readInteger<std::uint8_t>();
        // Opcodes from 160 up have no defined argument size, so nothing after one can be split
        // into entries; the modes read so far are kept.
        if (opcode == 0 || opcode >= 160) break;
        const auto value = modes.readInteger<std::uint32_t>();
        if (!value) throw WireSSHError::protocolViolation("ssh-connection", "invalid encoded terminal modes");
        // A repeated opcode overwrites the earlier value, so the last one wins.
        result.modeMapping.insert_or_assign(SSHTerminalModes::Opcode(opcode), SSHTerminalModes::OpcodeValue(*value));
    }
    return result;
}

} // namespace wiressh

std::size_t std::hash<wiressh::SSHTerminalModes>::operator()(const wiressh::SSHTerminalModes& modes) const noexcept
{
    // The map is ordered, so equal sets feed the same sequence.
    std::size_t seed = modes.modeMapping.size();
    for (const auto& [opcode, value] : modes.modeMapping) {
        const std::size_t entry = (std::size_t(opcode.rawValue()) << 32) ^ value.rawValue;
        seed ^= std::hash<std::size_t>{}(entry) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
