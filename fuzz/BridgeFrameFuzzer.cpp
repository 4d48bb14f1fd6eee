// What a browser connection sends the bridge: a handshake frame, then request
// frames, read from a real socket by the bridge's own frame reader and parsed
// by its handshake and request parsers. Nothing may crash or read out of
// bounds, whatever the lengths and bodies say.

#include "FuzzQuiet.h"
#include "BrowserBridge/BridgeHandshake.h"
#include "BrowserBridge/BridgeReply.h"
#include "BrowserBridge/BridgeRequest.h"
#include "BrowserLink/FrameIO.h"

#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vorel::fuzz::quietLogging();
    // Inputs larger than the socket buffer would block the single thread.
    if (size > 100000) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int buffer = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    vorel::writeAll(fds[1], std::string_view(reinterpret_cast<const char*>(data), size));
    ::close(fds[1]);

    // The bytes are all there already: the handshake's deadline never runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    if (const auto first = vorel::readFrame(fds[0], vorel::maxFrameLength, deadline)) {
        if (const auto handshake = vorel::BridgeHandshake::parse(QByteArray::fromStdString(*first))) {
            while (const auto body = vorel::readFrame(fds[0], vorel::maxFrameLength)) {
                const auto parsed = vorel::BridgeRequest::parse(QByteArray::fromStdString(*body));
                if (const auto* request = std::get_if<vorel::BridgeRequest>(&parsed)) {
                    request->textOr("domain", {});
                    request->integer("length", 20);
                    request->boolean("upper", true);
                    vorel::BridgeReply::encode(vorel::BridgeReply::success(request->object()));
                } else {
                    vorel::BridgeReply::encode(std::get<QJsonObject>(parsed));
                }
            }
        }
    }
    ::close(fds[0]);
    return 0;
}
