// The binary packet parser on hostile bytes: identification lines, clear
// packets, and the protected path through a protection without cipher, fed
// in chunks of varying size. No input may crash, hang or grow memory without
// bound; errors are the expected outcome of most inputs.

#include "WireSSH/Wire/SSHPacketParser.h"

#include <cstdint>
#include <memory>

namespace {

using vorel::net::ByteBuffer;

// A protection that authenticates nothing, so fuzzed lengths and paddings
// reach the protected path of the parser.
class PlainProtection final : public wiressh::WireSSHTransportProtection {
public:
    std::size_t cipherBlockSize() const override { return 8; }
    std::size_t macBytes() const override { return 4; }
    bool lengthEncrypted() const override { return true; }
    void updateKeys(const wiressh::WireSSHSessionKeys&) override {}
    void decryptFirstBlock(ByteBuffer&) override {}
    ByteBuffer decryptAndVerifyRemainingPacket(ByteBuffer& packet, std::uint32_t) override
    {
        if (packet.readableBytes() < 4 + 1 + 4) throw std::runtime_error("short");
        packet.moveReaderIndex(4);
        const std::uint8_t padding = *packet.readInteger<std::uint8_t>();
        const std::uint32_t rest = packet.readableBytes() - 4;
        if (padding > rest) throw std::runtime_error("padding");
        auto payload = *packet.readSlice(rest - padding);
        packet.moveReaderIndex(padding + 4);
        return payload;
    }
    void encryptPacket(ByteBuffer&, std::uint32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const bool isServer = data[0] & 1;
    const bool protectedPath = data[0] & 2;
    const std::size_t chunk = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    wiressh::SSHPacketParser parser(isServer);
    bool versionSeen = false;
    try {
        for (std::size_t offset = 0; offset < size; offset += chunk) {
            parser.append(std::span(data + offset, std::min(chunk, size - offset)));
            while (auto message = parser.nextPacket()) {
                message->description();
                if (!versionSeen && protectedPath) parser.installProtection(std::make_shared<PlainProtection>());
                versionSeen = true;
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
