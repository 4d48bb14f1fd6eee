#pragma once

#include "Future.h"

#include <functional>
#include <memory>

namespace vorel::net {

class Channel;

// Sets a new channel up (adds its handlers) before it becomes active; the channel goes on when the future
// succeeds and is closed when it fails. Runs on the channel's loop.
using ChannelInitializer = std::function<Future<void>(const std::shared_ptr<Channel>&)>;

} // namespace vorel::net
