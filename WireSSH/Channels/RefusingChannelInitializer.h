#pragma once

#include "WireSSH/Channels/SSHChannelMultiplexer.h"

namespace wiressh {

// An inbound child-channel initializer for a client that never serves channels the server opens: each one is
// refused (CHANNEL_OPEN_FAILURE, reason 2) and leaves nothing behind, however many the server opens.
SSHChildChannelInitializer refusingChannelInitializer();

} // namespace wiressh
