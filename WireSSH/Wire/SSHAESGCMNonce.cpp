/*
 * Holds and steps the nonce of one packet direction.
 */
#include "WireSSH/Wire/SSHAESGCMNonce.h"

#include "WireSSH/WireSSHError.h"

#include <algorithm>

namespace wiressh {

SSHAESGCMNonce::SSHAESGCMNonce(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != bytes_.size()) throw WireSSHError(WireSSHError::ErrorType::invalidNonceLength);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

void SSHAESGCMNonce::advance() noexcept
{
    std::uint64_t counter = 0;
    // Only bytes 4 to 11 are read and written back, most significant first: an ending of 00 FF
    // becomes 01 00, and all FF becomes zero.
    for (std::size_t i = 4; i < 12; ++i) counter = (counter << 8) | bytes_[i];
    ++counter;
    for (std::size_t i = 12; i-- > 4;) {
        bytes_[i] = static_cast<std::uint8_t>(counter & 0xff);
        counter >>= 8;
    }
}

} // namespace wiressh
