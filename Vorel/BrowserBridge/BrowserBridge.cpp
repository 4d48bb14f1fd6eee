/*
 * Runs the browser connection for the whole process: it installs or removes the browser manifests,
 * opens or closes the socket server, and keeps the text that explains a failure. start must
 * receive a vault before setEnabled can switch the bridge on, because setEnabled calls start
 * without one and relies on the vault stored earlier. A request goes from a server thread through
 * the handler to the one shared dispatcher. stop switches the feature off and removes the
 * manifests, while shutdown leaves them in place and releases the vault.
 */
#include "BrowserBridge/BrowserBridge.h"

#include "BrowserBridge/BridgeServer.h"
#include "BrowserBridge/RequestDispatcher.h"
#include "BrowserBridge/VaultStoreBrowserVault.h"
#include "BrowserLink/BridgeSocketPath.h"
#include "Core/Log.h"
#include "Core/UserDefaults.h"
#include "Settings/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <memory>
#include <mutex>

namespace vorel {

namespace {

// The bridge's process-wide state. Everything but the last browser's id is
// touched on the main thread only.
struct BridgeState {
    // Owned here, while the dispatcher holds only a plain pointer; that pointer is set to null
    // before this object is replaced or destroyed.
    std::unique_ptr<BrowserVault> vault;
    RequestDispatcher dispatcher;
    std::unique_ptr<BridgeServer> server;
    // Set when the socket cannot be opened or no vault is stored; cleared by stop and by a start
    // that goes on to open the socket.
    std::optional<QString> lastProblem;
    QList<ManifestFailure> manifestFailures;
    int manifestsWritten = 0;

    // Guards lastBrowserBundleId, which connection threads write.
    std::mutex bundleMutex;
    std::optional<QString> lastBrowserBundleId;
};

BridgeState& state()
{
    static BridgeState bridge;
    return bridge;
}

// Records the outcome for problemText. An install replaces the earlier results and a removal
// clears them, so an old failure is not reported later.
void runManifestPass(bool install)
{
    BridgeState& bridge = state();
    const ManifestWriter writer = BrowserBridge::manifestWriter();
    if (install) {
        const ManifestWriter::Result result = writer.install();
        bridge.manifestFailures = result.failures;
        bridge.manifestsWritten = result.written;
    } else {
        writer.remove();
        bridge.manifestFailures.clear();
        bridge.manifestsWritten = 0;
    }
}

void openSocket()
{
    BridgeState& bridge = state();
    const std::optional<std::string> folder = bridgeSocketFolder();
    const std::optional<std::string> path = bridgeSocketPath();
    if (!folder || !path) {
        bridge.lastProblem = QCoreApplication::translate(
            "BrowserBridge", "Vorel could not open the shared folder the browser connection needs.");
        log::write(log::Tag::browserBridge, QStringLiteral("XDG_RUNTIME_DIR yok, soket klasörü alınamadı"));
        return;
    }
    BridgeServer::Handler handler;
    handler.accepted = [](const BridgeHandshake& handshake) {
        BridgeState& shared = state();
        const std::lock_guard lock(shared.bundleMutex);
        // A handshake without a bundle id empties the stored value, so the id of an earlier
        // browser does not linger.
        shared.lastBrowserBundleId = handshake.bundleId;
    };
    handler.handle = [](const QByteArray& body, const BridgeHandshake& handshake,
                        const std::shared_ptr<BridgeWaits>& waits) {
        return state().dispatcher.handle(body, handshake, waits);
    };
    auto server = std::make_unique<BridgeServer>(BrowserBridge::hostProgramPath().toStdString(), std::move(handler));
    const QString problem = server->start(QString::fromStdString(*folder), QString::fromStdString(*path));
    if (!problem.isEmpty()) {
        bridge.lastProblem = problem;
        return;
    }
    // Stored only once it listens, so a non-null server means an open socket; start, stop and
    // shutdown rely on that. After a failed start the local server is simply destroyed.
    bridge.server = std::move(server);
}

void closeSocket()
{
    BridgeState& bridge = state();
    if (bridge.server) {
        // Returns only after the server's threads are joined, so no handler is running when the
        // server is destroyed.
        bridge.server->stop();
        bridge.server.reset();
    }
}

} // namespace

void BrowserBridge::start(VaultStore* vault)
{
    BridgeState& bridge = state();
    if (vault) {
        // Detached first, because the assignment below destroys the previous vault object.
        bridge.dispatcher.setVault(nullptr);
        bridge.vault = std::make_unique<VaultStoreBrowserVault>(vault);
        bridge.dispatcher.setVault(bridge.vault.get());
    }
    const bool on = AppSettings::browserIntegration();
    runManifestPass(on);
    // The manifest pass runs on every call, but a server that is already listening is kept, so a
    // repeated start opens no second socket.
    if (!on || bridge.server) return;
    bridge.lastProblem.reset();
    openSocket();
}

void BrowserBridge::setEnabled(bool on)
{
    // Stored before anything else, since start asks AppSettings whether the bridge is on instead
    // of taking an argument.
    UserDefaults::setValue(QStringLiteral("vorel.browserIntegration"), on);
    BridgeState& bridge = state();
    if (!on) {
        stop();
    } else if (bridge.vault) {
        start(nullptr);
    } else {
        bridge.lastProblem = QCoreApplication::translate("BrowserBridge", "Vorel could not reach the vault.");
        log::write(log::Tag::browserBridge, QStringLiteral("açılamadı: kasa referansı yok"));
    }
}

void BrowserBridge::stop()
{
    BridgeState& bridge = state();
    // Read before closeSocket, which resets the server and would make this false every time.
    const bool wasListening = bridge.server != nullptr;
    closeSocket();
    // A socket file left by us; one that another instance listens on is not ours.
    if (const std::optional<std::string> path = bridgeSocketPath(); path && wasListening) QFile::remove(QString::fromStdString(*path));
    runManifestPass(false);
    bridge.lastProblem.reset();
}

void BrowserBridge::shutdown()
{
    BridgeState& bridge = state();
    const bool wasListening = bridge.server != nullptr;
    closeSocket();
    if (const std::optional<std::string> path = bridgeSocketPath(); path && wasListening) QFile::remove(QString::fromStdString(*path));
    // The server's threads have ended by now, so the pointer can be dropped, and only then the
    // vault it refers to.
    bridge.dispatcher.setVault(nullptr);
    bridge.vault.reset();
}

std::optional<QString> BrowserBridge::problemText()
{
    const BridgeState& bridge = state();
    if (!AppSettings::browserIntegration()) return std::nullopt;
    if (bridge.lastProblem) return bridge.lastProblem;
    // One written manifest is enough to report no problem: with two written and one failed this
    // returns nothing, and the failure shows only in manifestFailures(). A socket problem comes
    // before any of this.
    if (bridge.manifestsWritten > 0) return std::nullopt;
    if (!bridge.manifestFailures.isEmpty())
        return QCoreApplication::translate("BrowserBridge", "Vorel could not set up %1: %2")
            .arg(bridge.manifestFailures.first().directory, bridge.manifestFailures.first().reason);
    return QCoreApplication::translate("BrowserBridge", "Vorel found no supported browser to set up.");
}

QList<ManifestFailure> BrowserBridge::manifestFailures()
{
    return state().manifestFailures;
}

int BrowserBridge::manifestsWritten()
{
    return state().manifestsWritten;
}

std::optional<QString> BrowserBridge::lastBrowserBundleId()
{
    BridgeState& bridge = state();
    // The result is copied while the lock is held, since a new handshake may replace the value at
    // any moment.
    const std::lock_guard lock(bridge.bundleMutex);
    return bridge.lastBrowserBundleId;
}

void BrowserBridge::setLaunchTicket(LaunchTicket ticket)
{
    state().dispatcher.setLaunchTicket(std::move(ticket));
}

std::optional<LaunchTicket> BrowserBridge::launchTicket()
{
    return state().dispatcher.launchTicket();
}

void BrowserBridge::setOpenItem(std::function<void(const QUuid&)> openItem)
{
    state().dispatcher.setOpenItem(std::move(openItem));
}

QString BrowserBridge::hostProgramPath()
{
    // This path goes both to the manifest writer and to the server as the one program a peer must
    // run, so the two have to keep using the same function.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vorel-browser-proxy");
}

ManifestWriter BrowserBridge::manifestWriter()
{
    return ManifestWriter(hostProgramPath(), QDir::homePath(),
                          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

} // namespace vorel
