/*
 * Turns unsigned big-endian magnitudes into the bytes of SSH mpints, normalizing leading zeros
 * first when writing.
 */
#include "WireSSH/Wire/MPInt.h"

#include "WireSSH/Wire/WireEncoding.h"

namespace wiressh {

Bytes sshMPIntBytes(ByteView magnitude)
{
    Bytes content;
    if (magnitude.empty()) return content;
    content.reserve(magnitude.size() + 1);
    if (magnitude[0] & 0x80) content.push_back(0x00);
    content.insert(content.end(), magnitude.begin(), magnitude.end());
    return content;
}

Bytes withoutLeadingZeros(ByteView magnitude)
{
    // The loop stops at the last byte, so 00 00 becomes 00.
    std::size_t first = 0;
    while (first + 1 < magnitude.size() && magnitude[first] == 0) ++first;
    return Bytes(magnitude.begin() + static_cast<std::ptrdiff_t>(first), magnitude.end());
}

std::size_t writeSSHPositiveMPInt(vorel::net::ByteBuffer& buffer, ByteView magnitude)
{
    std::size_t first = 0;
    while (first < magnitude.size() && magnitude[first] == 0) ++first;
    // 00 00 80 is cut to 80, then regains one sign-keeping zero: 00 80.
    return writeSSHBytes(buffer, sshMPIntBytes(magnitude.subspan(first)));
}

} // namespace wiressh
