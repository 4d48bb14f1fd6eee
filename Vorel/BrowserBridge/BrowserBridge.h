#pragma once

#include "BrowserBridge/LaunchTicket.h"
#include "BrowserBridge/ManifestWriter.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vorel {

class VaultStore;

// The application's side of the browser connection: the native-messaging
// manifests, the socket the connectors reach, and the requests they carry.
// Process-wide; every operation runs on the main thread unless it says
// otherwise.
class BrowserBridge {
public:
    BrowserBridge() = delete;

    // Keeps the vault, refreshes the manifests and, when integration is on and
    // nothing listens yet, opens the socket.
    static void start(VaultStore* vault);
    // Stores the setting ("vorel.browserIntegration") and starts or stops.
    static void setEnabled(bool on);
    // Closes the socket and ends its connections, removes the socket file and
    // this application's manifests, clears the problem.
    static void stop();
    // At quit: ends every connection (waiting requests get their refusal) and
    // joins their threads; the manifests stay for the next start.
    static void shutdown();

    // What the settings show for browser integration, or nothing.
    static std::optional<QString> problemText();
    static QList<ManifestFailure> manifestFailures();
    static int manifestsWritten();

    // The desktop entry of the browser that connected last (any thread).
    static std::optional<QString> lastBrowserBundleId();
    // The one launch-ticket slot: set by the vault inspector's "Open & Sign
    // In" (replacing any earlier ticket), redeemed and emptied by "claim".
    static void setLaunchTicket(LaunchTicket ticket);
    static std::optional<LaunchTicket> launchTicket();
    // What "open" does with an entry id; the view layer installs it.
    static void setOpenItem(std::function<void(const QUuid&)> openItem);

    // The native-messaging host installed beside the application.
    static QString hostProgramPath();
    // The manifest writer for the user's folders ($HOME, XDG config).
    static ManifestWriter manifestWriter();
};

} // namespace vorel
