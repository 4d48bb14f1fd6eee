/*
 * Translates between SSH channel data and raw byte buffers, unpacking on read and wrapping on
 * write, and keeps no state between messages.
 */
#include "SSH/SSHChannelDataUnwrapper.h"

#include "Net/ChannelHandlerContext.h"
#include "WireSSH/Channels/SSHChannelData.h"

namespace vorel {

using wiressh::SSHChannelData;

void SSHChannelDataUnwrapper::channelRead(net::ChannelHandlerContext& context, std::any message)
{
    auto* data = std::any_cast<SSHChannelData>(&message);
    if (!data || data->type != SSHChannelData::DataType::channel) return;
    context.fireChannelRead(std::move(data->data));
}

void SSHChannelDataUnwrapper::write(net::ChannelHandlerContext& context, std::any message,
                                    std::optional<net::Promise<void>> promise)
{
    if (auto* bytes = std::any_cast<net::ByteBuffer>(&message)) {
        context.write(SSHChannelData{SSHChannelData::DataType::channel, std::move(*bytes)}, std::move(promise));
        return;
    }
    // A message that is not a byte buffer goes on unchanged with its promise, so the writer still
    // learns its outcome.
    context.write(std::move(message), std::move(promise));
}

} // namespace vorel
