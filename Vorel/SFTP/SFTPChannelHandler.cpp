#include "SFTP/SFTPChannelHandler.h"

#include "Net/Channel.h"
#include "Net/ChannelHandlerContext.h"
#include "Net/ChannelOption.h"
#include "SFTP/SFTPError.h"
#include "SSH/LocalizedText.h"
#include "WireSSH/Channels/SSHChannelData.h"
#include "WireSSH/Channels/SSHChannelRequestEvent.h"
#include "WireSSH/WireSSHError.h"

namespace vorel {

void SFTPChannelHandler::registerRequest(std::uint32_t id, net::Promise<SFTPResponse> promise)
{
    router_.registerRequest(id, std::move(promise));
}

void SFTPChannelHandler::handlerAdded(net::ChannelHandlerContext& context)
{
    // The server may end its output first; our requests must still fail cleanly then.
    if (auto channel = context.channel()) channel->setOption(net::ChannelOptions::allowRemoteHalfClosure, true);
}

void SFTPChannelHandler::channelRead(net::ChannelHandlerContext& context, std::any message)
{
    const auto* data = std::any_cast<wiressh::SSHChannelData>(&message);
    if (!data) return;
    if (!router_.receive(data->data)) context.close();
}

void SFTPChannelHandler::channelInactive(net::ChannelHandlerContext& context)
{
    router_.channelInactive();
    context.fireChannelInactive();
}

void SFTPChannelHandler::errorCaught(net::ChannelHandlerContext& context, std::exception_ptr error)
{
    // The connection beneath going away is what the caller knows as a lost connection.
    try {
        std::rethrow_exception(error);
    } catch (const wiressh::WireSSHError& sshError) {
        if (sshError.type() == wiressh::WireSSHError::ErrorType::tcpShutdown)
            error = std::make_exception_ptr(SFTPError::connectionLost());
    } catch (...) {
    }
    router_.errorCaught(std::move(error));
    context.close();
}

// The only request this channel sends is the subsystem request, so a failure reply refuses it: nothing will
// answer our version, and waiting for one would hold the caller until the connection closes.
void SFTPChannelHandler::userInboundEventTriggered(net::ChannelHandlerContext& context, std::any event)
{
    if (std::any_cast<wiressh::ChannelFailureEvent>(&event)) {
        router_.failHandshake(
            std::make_exception_ptr(SFTPError::handshakeFailed(localizedText("The server refused the SFTP subsystem."))));
        context.close();
        return;
    }
    context.fireUserInboundEventTriggered(std::move(event));
}

void SFTPChannelHandler::write(net::ChannelHandlerContext& context, std::any message,
                               std::optional<net::Promise<void>> promise)
{
    if (auto* bytes = std::any_cast<net::ByteBuffer>(&message)) {
        wiressh::SSHChannelData data;
        data.type = wiressh::SSHChannelData::DataType::channel;
        data.data = std::move(*bytes);
        context.write(std::move(data), std::move(promise));
        return;
    }
    context.write(std::move(message), std::move(promise));
}

} // namespace vorel
