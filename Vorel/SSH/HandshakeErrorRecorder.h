#pragma once

#include "Net/ChannelHandler.h"
#include "SSH/HandshakeErrorBox.h"

#include <memory>

namespace vorel {

// Sits behind the SSH handler of a connection being set up and keeps the
// first error that passes down the pipeline in the attempt's box. Everything
// passes through unchanged.
class HandshakeErrorRecorder : public net::ChannelHandler {
public:
    explicit HandshakeErrorRecorder(std::shared_ptr<HandshakeErrorBox> box) : box_(std::move(box)) {}

    void errorCaught(net::ChannelHandlerContext& context, std::exception_ptr error) override;

    const std::shared_ptr<HandshakeErrorBox>& box() const noexcept { return box_; }

private:
    std::shared_ptr<HandshakeErrorBox> box_;
};

} // namespace vorel
