/*
 * Holds the install step of an update that waits for quit and runs it earlier once the application
 * is idle. controller() builds the framework on first use and routes its hook to
 * willInstallOnQuit(), which keeps the callback and starts the timer. Each tick calls
 * installIfIdle(), which asks the idle source and lets canInstallNow() decide on the answer.
 * Switching automatic updates off or quitting drops both callback and timer.
 */
#include "Services/VorelUpdater.h"

#include "Core/UserDefaults.h"

#include <QGuiApplication>
#include <QWindow>

namespace vorel {

namespace {
bool autoUpdateOn() { return UserDefaults::boolValue(QStringLiteral("vorel.autoUpdate")); }
} // namespace

VorelUpdater& VorelUpdater::shared()
{
    static VorelUpdater updater(Environment{
        [] { return std::make_unique<UpdateFramework>(UpdateFramework::Config::shipped()); },
        sessionIdleTime(), std::chrono::milliseconds(60000), {}});
    return updater;
}

VorelUpdater::VorelUpdater(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
}

VorelUpdater::~VorelUpdater() = default;

UpdateFramework& VorelUpdater::controller()
{
    if (!m_controller) {
        m_controller = m_environment.makeController();
        // The hook is in place before start(), so an update reported during the start is not
        // missed.
        m_controller->willInstallOnQuit = [this](std::function<void()> installNow) {
            return willInstallOnQuit(std::move(installNow));
        };
        m_controller->start();
    }
    return *m_controller;
}

void VorelUpdater::quitting()
{
    // The held callback and the timer go first, so no early install can begin while the framework
    // does its own at quit.
    m_pendingInstall = nullptr;
    m_pollTimer.reset();
    if (m_controller) m_controller->installPreparedAtQuit();
    m_controller.reset();
}

bool VorelUpdater::automaticallyDownloadsUpdates() const
{
    return m_controller && m_controller->automaticallyDownloadsUpdates();
}

void VorelUpdater::applyAutoUpdate()
{
    const bool on = autoUpdateOn();
    controller().setAutomaticallyDownloadsUpdates(on);
    if (!on) {
        m_pendingInstall = nullptr;
        m_pollTimer.reset();
    }
}

bool VorelUpdater::willInstallOnQuit(std::function<void()> installNow)
{
    if (!autoUpdateOn()) return false;
    m_pendingInstall = std::move(installNow);
    startPolling();
    return true;
}

void VorelUpdater::startPolling()
{
    if (m_pollTimer) return;
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(m_environment.pollInterval);
    QPointer<VorelUpdater> self(this);
    connect(m_pollTimer.get(), &QTimer::timeout, this, [self] {
        if (self) self->installIfIdle();
    });
    m_pollTimer->start();
}

void VorelUpdater::installIfIdle()
{
    // m_asking allows one open question at a time, since an answer may take longer than the poll
    // interval.
    if (!m_pendingInstall || m_asking) return;
    // Cheap conditions first: the idle question goes out only when they hold.
    if (!autoUpdateOn() || busyCount() != 0) return;
    if (!m_environment.idle) return; // no idle source: never idle
    m_asking = true;
    QPointer<VorelUpdater> self(this);
    m_environment.idle(this, [self](std::optional<double> idleSeconds) {
        if (!self) return;
        self->m_asking = false;
        // Everything is checked again, because the setting, the sessions or the held install may
        // have changed while the answer was on its way.
        if (!self->m_pendingInstall || !self->canInstallNow(idleSeconds)) return;
        // Callback and timer are cleared before the install runs, so it cannot start twice.
        auto install = std::move(self->m_pendingInstall);
        self->m_pendingInstall = nullptr;
        self->m_pollTimer.reset();
        install();
    });
}

bool VorelUpdater::canInstallNow(std::optional<double> idleSeconds) const
{
    // An unknown idle time counts as not idle; 299 seconds is too short, 300 is enough.
    return autoUpdateOn() && busyCount() == 0 && idleSeconds && *idleSeconds >= requiredIdleSeconds;
}

int VorelUpdater::busyCount() const
{
    int count = m_environment.openSessions ? m_environment.openSessions() : 0;
    // Without a GUI application there are no windows to ask for, so only the sessions count.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return count;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->title().startsWith(QStringLiteral("SFTP — "))) ++count;
    }
    return count;
}

} // namespace vorel
