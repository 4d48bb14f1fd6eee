#pragma once

#include "Services/IdleTime.h"
#include "Services/UpdateFramework.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorel {

// The application's updater: the update framework plus one rule of ours.
// With automatic updates on, an update waiting for quit goes in earlier, but
// only when nothing is open (no session, no visible file-manager window) and
// the user has been away for five minutes; Vorel then restarts itself. Main
// thread only.
class VorelUpdater : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // Builds the framework the first time it is needed.
        std::function<std::unique_ptr<UpdateFramework>()> makeController;
        IdleSource idle;
        std::chrono::milliseconds pollInterval{60000};
        // Open sessions of the application; 0 when none is known.
        std::function<int()> openSessions;
    };

    static constexpr double requiredIdleSeconds = 300;

    // The one updater of the process, created on first use.
    static VorelUpdater& shared();

    explicit VorelUpdater(Environment environment, QObject* parent = nullptr);
    ~VorelUpdater() override;

    void setOpenSessionCounter(std::function<int()> counter) { m_environment.openSessions = std::move(counter); }

    // Follows "vorel.autoUpdate" (off when absent): tells the framework and,
    // when off, drops a held install and stops polling.
    void applyAutoUpdate();
    // The framework's call for an update that waits for quit.
    bool willInstallOnQuit(std::function<void()> installNow);
    void startPolling();
    void installIfIdle();
    // The rule, given how long the session has had no input (none: unknown).
    bool canInstallNow(std::optional<double> idleSeconds) const;
    // Open sessions plus visible windows titled "SFTP — ".
    int busyCount() const;

    UpdateFramework& controller();
    // At quit: a downloaded update goes in, and the framework goes away
    // while the application still exists.
    void quitting();
    bool automaticallyDownloadsUpdates() const;
    bool hasPendingInstall() const { return bool(m_pendingInstall); }
    bool isPolling() const { return m_pollTimer != nullptr; }

private:
    Environment m_environment;
    std::unique_ptr<UpdateFramework> m_controller;
    std::function<void()> m_pendingInstall;
    std::unique_ptr<QTimer> m_pollTimer;
    bool m_asking = false;
};

} // namespace vorel
