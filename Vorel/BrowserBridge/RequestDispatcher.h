#pragma once

#include "BrowserBridge/BridgeHandshake.h"
#include "BrowserBridge/BridgeRequest.h"
#include "BrowserBridge/BridgeWaits.h"
#include "BrowserBridge/LaunchTicket.h"
#include "BrowserBridge/ParkedSaves.h"
#include "BrowserBridge/PendingReply.h"

#include <QByteArray>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorel {

class BrowserVault;
struct VaultItem;

// Turns one request body into one reply. Runs on a connection thread; whatever
// reads or changes the vault runs on the main thread, synchronously or behind
// a consent prompt that the connection waits for with a time limit.
class RequestDispatcher {
public:
    struct Limits {
        std::chrono::milliseconds consent{std::chrono::seconds(60)};
        std::chrono::milliseconds save{std::chrono::seconds(120)};
    };

    RequestDispatcher();
    explicit RequestDispatcher(Limits limits);

    // Main thread. Without a vault every request is a "bad-request".
    void setVault(BrowserVault* vault);
    // Main thread: what "open" does with an entry's id (bring the window up
    // and select the entry); the view layer sets it.
    void setOpenItem(std::function<void(const QUuid&)> openItem);
    // Main thread.
    void setLaunchTicket(std::optional<LaunchTicket> ticket) { m_ticket = std::move(ticket); }
    const std::optional<LaunchTicket>& launchTicket() const { return m_ticket; }
    ParkedSaves& parkedSaves() { return m_parked; }

    // Connection thread. Empty when the server stopped while the request
    // waited for the main thread: the connection then ends without a reply.
    QByteArray handle(const QByteArray& body, const BridgeHandshake& handshake,
                      const std::shared_ptr<BridgeWaits>& waits);

    // The host names "save" never offers to store ("vorel.browserIgnoredDomains").
    static QSet<QString> ignoredDomains();

private:
    using Pending = std::shared_ptr<PendingReply>;
    using Step = std::function<void(const Pending&)>;

    std::optional<QJsonObject> runOnMain(const std::shared_ptr<BridgeWaits>& waits, Step step);
    QJsonObject runWithConsent(const std::shared_ptr<BridgeWaits>& waits, const QJsonObject& defaultReply,
                               const QJsonObject& timeoutReply, std::chrono::milliseconds limit, Step step);
    // Asks for consent for item and, with the secret, runs act on the entry as
    // it is now; an entry changed in a field that matters, or gone, refuses.
    void askConsent(const Pending& pending, const VaultItem& item, const QString& reason, bool allowGrace,
                    std::function<void(const QString& secret, const VaultItem& current)> act);

    std::optional<QJsonObject> dispatch(const BridgeRequest& request, const QString& browser,
                                        const std::shared_ptr<BridgeWaits>& waits);
    // Main-thread steps.
    void lookupStep(const BridgeRequest& request, const Pending& pending);
    void totpStep(const BridgeRequest& request, const Pending& pending);
    void secretStep(const BridgeRequest& request, const QString& browser, const Pending& pending);
    void createStep(const BridgeRequest& request, const Pending& pending);
    void updateStep(const BridgeRequest& request, const QString& browser, const Pending& pending);
    void deleteStep(const BridgeRequest& request, const QString& browser, const Pending& pending);
    void offerSaveStep(const BridgeRequest& request, const QString& host, const QString& browser,
                       const Pending& pending);
    void claimStep(const BridgeRequest& request, const Pending& pending);
    QJsonObject themeReply() const;
    QJsonObject pendingSaveReply(const BridgeRequest& request);
    static QJsonObject generateReply(const BridgeRequest& request);

    const Limits m_limits;
    std::atomic<bool> m_hasVault = false;
    BrowserVault* m_vault = nullptr; // main thread
    std::function<void(const QUuid&)> m_openItem;
    std::optional<LaunchTicket> m_ticket;
    ParkedSaves m_parked;
};

} // namespace vorel
