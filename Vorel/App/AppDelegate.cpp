#include "App/AppDelegate.h"

#include "App/TerminationSignals.h"
#include "Core/Log.h"
#include "Core/UserDefaults.h"
#include "Services/VorelUpdater.h"
#include "Terminal/Views/TerminalScrollMonitor.h"

#include <QApplication>

namespace vorel {

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
    , m_signals(std::make_unique<TerminationSignals>())
{
    QApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // A termination signal quits through the same path as closing the last window.
    connect(m_signals.get(), &TerminationSignals::terminationRequested, qApp, &QCoreApplication::quit,
            Qt::QueuedConnection);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    installEventMonitors();
}

void AppDelegate::installEventMonitors()
{
    // Qt windows are ordinary foreground windows without automatic tabbing, and
    // the main window activates itself when it opens; what remains is the monitors.
    TerminalScrollMonitor::installEventMonitors();
}

void AppDelegate::applicationWillTerminate()
{
    // A downloaded update goes in now, while nothing runs from the old folder's files.
    VorelUpdater::shared().quitting();
    if (!UserDefaults::setValue(QStringLiteral("vorel.cleanExit"), true))
        log::write(log::Tag::vorel, QStringLiteral("vorel.cleanExit yazılamadı"));
}

} // namespace vorel
