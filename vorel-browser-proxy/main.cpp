// vorel-browser-proxy: the native-messaging host that Chromium and Firefox
// start for Vorel's browser extension. It relays each message to the Vorel
// application's local socket and the reply back; it has no other state.
#include "BrowserProxy.h"
#include "CallerCheck.h"

#include "BrowserLink/BridgeSocketPath.h"
#include "BrowserLink/FrameIO.h"

#include <unistd.h>

int main()
{
    vorel::ignoreBrokenPipes();
    const std::string socketPath = vorel::bridgeSocketPath().value_or(std::string());
    const std::optional<vorel::KnownBrowser> caller = vorel::identifyCaller();
    if (!caller) {
        vorel::BrowserProxy::refuseUntrustedCaller(STDOUT_FILENO);
        return 1;
    }
    return vorel::BrowserProxy(socketPath, *caller).run(STDIN_FILENO, STDOUT_FILENO);
}
