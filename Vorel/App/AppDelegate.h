#pragma once

#include <QObject>

#include <memory>

namespace vorel {

class TerminationSignals;

// Prepares the process once launching has finished and records a clean quit.
// Closing the last window quits; so do SIGTERM and SIGINT, the same way.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Installs the application-wide event monitors; running it again installs
    // no second set.
    void installEventMonitors();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    // Writes true under "vorel.cleanExit", through to disk.
    void applicationWillTerminate();

private:
    std::unique_ptr<TerminationSignals> m_signals;
};

} // namespace vorel
