#pragma once

#include "Net/ChannelHandler.h"

#include <functional>

namespace vorel {

// Tells its owner once when the server accepted the sign-in; passes every
// event on.
class SignInWatcher final : public net::ChannelHandler {
public:
    explicit SignInWatcher(std::function<void()> onSignedIn) : onSignedIn_(std::move(onSignedIn)) {}

    void userInboundEventTriggered(net::ChannelHandlerContext& context, std::any event) override;

private:
    std::function<void()> onSignedIn_;
};

} // namespace vorel
