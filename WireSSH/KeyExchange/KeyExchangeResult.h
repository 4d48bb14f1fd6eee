#pragma once

#include "Net/ByteBuffer.h"
#include "WireSSH/KeyExchange/WireSSHSessionKeys.h"

namespace wiressh {

// What one key exchange leaves behind: the connection's session identifier
// (the first exchange's hash, kept for every re-exchange) and the new keys.
struct KeyExchangeResult {
    vorel::net::ByteBuffer sessionID;
    WireSSHSessionKeys keys;

    friend bool operator==(const KeyExchangeResult&, const KeyExchangeResult&) = default;
};

} // namespace wiressh
