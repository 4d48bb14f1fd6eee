#pragma once

#include "BrowserLink/KnownBrowsers.h"

#include <string>

namespace vorel {

// Carries native-messaging frames from a browser to the application's socket,
// one connection per message, and the application's replies back unchanged.
class BrowserProxy {
public:
    // An empty socket path answers every message with "app-unavailable".
    BrowserProxy(std::string socketPath, const KnownBrowser& caller);

    // Serves messages from input until it ends; returns the exit status.
    int run(int input, int output) const;

    // The answer to a caller that is not a known browser, as one frame.
    static void refuseUntrustedCaller(int output);

private:
    enum class Relay { replied, unavailable, rejected, outputFailed };
    Relay relay(const std::string& message, int output) const;

    std::string m_socketPath;
    std::string m_handshake;
};

} // namespace vorel
