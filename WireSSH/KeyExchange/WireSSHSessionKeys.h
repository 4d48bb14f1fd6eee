#pragma once

#include "WireSSH/KeyExchange/SymmetricKey.h"

#include <cstdint>
#include <vector>

namespace wiressh {

// The six values derived after a key exchange, by direction as seen from this
// side: inbound is peer to us, outbound is us to peer.
struct WireSSHSessionKeys {
    std::vector<std::uint8_t> initialInboundIV;
    std::vector<std::uint8_t> initialOutboundIV;
    SymmetricKey inboundEncryptionKey;
    SymmetricKey outboundEncryptionKey;
    SymmetricKey inboundMACKey;
    SymmetricKey outboundMACKey;

    friend bool operator==(const WireSSHSessionKeys&, const WireSSHSessionKeys&) = default;
};

} // namespace wiressh
