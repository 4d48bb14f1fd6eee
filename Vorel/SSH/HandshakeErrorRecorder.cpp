/*
 * Offers each caught error to the box before forwarding it, because forwarding moves the pointer
 * away.
 */
#include "SSH/HandshakeErrorRecorder.h"

#include "Net/ChannelHandlerContext.h"

namespace vorel {

void HandshakeErrorRecorder::errorCaught(net::ChannelHandlerContext& context, std::exception_ptr error)
{
    box_->record(error);
    context.fireErrorCaught(std::move(error));
}

} // namespace vorel
