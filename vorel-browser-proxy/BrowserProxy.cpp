/*
 * Takes frames from the input one at a time and hands each to relay, whose result decides whether
 * the loop goes on, sends a fixed JSON error or ends. The handshake is built once, in the
 * constructor, and goes ahead of the message on each new connection. No connection outlives its
 * message, so after a failed one the next starts afresh.
 */
#include "BrowserProxy.h"

#include "BrowserLink/BridgeSocketPath.h"
#include "BrowserLink/FrameIO.h"
#include "BrowserLink/UniqueFd.h"

#include <unistd.h>

namespace vorel {

namespace {

constexpr std::string_view untrustedCaller = R"({"ok":false,"error":"untrusted-caller"})";
constexpr std::string_view appUnavailable = R"({"ok":false,"error":"app-unavailable"})";
constexpr std::string_view appRejected = R"({"ok":false,"error":"app-rejected"})";


} // namespace

BrowserProxy::BrowserProxy(std::string socketPath, const KnownBrowser& caller)
    : m_socketPath(std::move(socketPath))
    // The table's names need no escaping: plain text in quotes is valid JSON.
    , m_handshake(std::string(R"({"_handshake":1,"browser":")") + std::string(caller.name) + R"(","bundleId":")"
                  + std::string(caller.desktopId) + R"("})")
{
}

void BrowserProxy::refuseUntrustedCaller(int output)
{
    writeAll(output, encodeFrame(untrustedCaller));
}

int BrowserProxy::run(int input, int output) const
{
    for (;;) {
        const std::optional<std::string> message = readFrame(input, maxFrameLength);
        if (!message) return 0;
        switch (relay(*message, output)) {
        case Relay::replied: break;
        // An error frame would need the same output that just failed.
        case Relay::outputFailed: return 0;
        case Relay::unavailable: writeAll(output, encodeFrame(appUnavailable)); break;
        case Relay::rejected: writeAll(output, encodeFrame(appRejected)); break;
        }
    }
}

BrowserProxy::Relay BrowserProxy::relay(const std::string& message, int output) const
{
    if (m_socketPath.empty()) return Relay::unavailable;
    const UniqueFd socket(connectUnixSocket(m_socketPath));
    if (socket.fd() < 0) return Relay::unavailable;
    // From here a failure is `rejected`: the application was reached and may already have the
    // message.
    if (!writeAll(socket.fd(), encodeFrame(m_handshake)) || !writeAll(socket.fd(), encodeFrame(message)))
        return Relay::rejected;
    // One frame is read for the two sent, so it must answer the message, not the handshake.
    const std::optional<std::string> reply = readFrame(socket.fd(), maxFrameLength);
    if (!reply) return Relay::rejected;
    return writeAll(output, encodeFrame(*reply)) ? Relay::replied : Relay::outputFailed;
}

} // namespace vorel
