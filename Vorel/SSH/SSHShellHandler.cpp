/*
 * Runs a shell over a session channel and paces its output. Setup requests go out when the channel
 * becomes active; inbound data is counted and handed on, and by that count read() passes the next
 * read along or holds it. outputConsumed() lowers the count and releases a held read, so output
 * that is never reported consumed ends up stopping the reads. The count and the flag have no lock
 * and belong to the channel's loop.
 */
#include "SSH/SSHShellHandler.h"

#include "Net/Channel.h"
#include "Net/ChannelHandlerContext.h"
#include "Net/ChannelOption.h"
#include "WireSSH/Channels/SSHChannelData.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/Wire/SSHTerminalModes.h"

#include <algorithm>

namespace vorel {

using wiressh::SSHChannelData;
namespace Request = wiressh::SSHChannelRequestEvent;

SSHShellHandler::SSHShellHandler(int cols, int rows, DataCallback onData, CloseCallback onClose,
                                 ErrorCallback onError, std::int64_t maxUnconsumedBytes)
    : cols_(cols), rows_(rows), onData_(std::move(onData)), onClose_(std::move(onClose)), onError_(std::move(onError)),
      maxUnconsumed_(maxUnconsumedBytes)
{
}

void SSHShellHandler::handlerAdded(net::ChannelHandlerContext& context)
{
    context_ = &context;
    // The server's end of file closes only our input; the channel stays until its close message.
    try {
        context.channel()->setOptionSync(net::ChannelOptions::allowRemoteHalfClosure, true);
    } catch (...) {
        if (onError_) onError_(std::current_exception());
    }
}

void SSHShellHandler::handlerRemoved(net::ChannelHandlerContext&) { context_ = nullptr; }

void SSHShellHandler::channelActive(net::ChannelHandlerContext& context)
{
    // The order matters: the variable and the terminal apply to the shell only when requested
    // before it starts.
    context.triggerUserOutboundEvent(Request::EnvironmentRequest(false, "COLORTERM", "truecolor"));
    context.triggerUserOutboundEvent(Request::PseudoTerminalRequest(true, "xterm-256color", cols_, rows_, 0, 0,
                                                                    wiressh::SSHTerminalModes()));
    context.triggerUserOutboundEvent(Request::ShellRequest(true));
    context.fireChannelActive();
}

void SSHShellHandler::channelInactive(net::ChannelHandlerContext& context)
{
    if (onClose_) onClose_();
    context.fireChannelInactive();
}

void SSHShellHandler::channelRead(net::ChannelHandlerContext&, std::any message)
{
    auto* data = std::any_cast<SSHChannelData>(&message);
    if (!data) return;
    const auto view = data->data.readableView();
    if (view.empty()) return;
    // Counted before the callback: if a 500-byte chunk were reported consumed inside it, the clamp
    // at zero would swallow that report and a later addition would leave 500 standing.
    unconsumed_ += static_cast<std::int64_t>(view.size());
    if (onData_) onData_(std::vector<std::uint8_t>(view.begin(), view.end()));
}

void SSHShellHandler::errorCaught(net::ChannelHandlerContext& context, std::exception_ptr error)
{
    if (onError_) onError_(error);
    context.close(net::CloseMode::all);
}

void SSHShellHandler::write(net::ChannelHandlerContext& context, std::any message,
                            std::optional<net::Promise<void>> promise)
{
    if (auto* bytes = std::any_cast<net::ByteBuffer>(&message)) {
        context.write(SSHChannelData{SSHChannelData::DataType::channel, std::move(*bytes)}, std::move(promise));
        return;
    }
    context.write(std::move(message), std::move(promise));
}

void SSHShellHandler::read(net::ChannelHandlerContext& context)
{
    // Exactly the limit still reads, one byte more holds. Held reads are not queued; one flag
    // stands for them all.
    if (unconsumed_ > maxUnconsumed_) {
        readHeld_ = true;
        return;
    }
    context.read();
}

void SSHShellHandler::outputConsumed(std::int64_t bytes)
{
    unconsumed_ = std::max<std::int64_t>(0, unconsumed_ - bytes);
    // With a limit of 1048576 and 1100000 unconsumed, a report of 50000 leaves 1050000 and keeps
    // the hold; 2000 more leaves 1048000 and issues the read.
    if (readHeld_ && unconsumed_ <= maxUnconsumed_ && context_) {
        readHeld_ = false;
        context_->read();
    }
}

} // namespace vorel
