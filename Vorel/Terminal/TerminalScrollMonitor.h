#pragma once

namespace vorel {

// The application-wide event monitors that serve the terminal views: one
// event filter on the application, installed at most once per application.
class TerminalScrollMonitor {
public:
    static void installEventMonitors();
    static bool monitorsInstalled();
};

} // namespace vorel
