#pragma once

#include <QString>

namespace vorel {

// Feedback and crash reports: for now the debugger test and the clean-exit check.
class FeedbackReporter {
public:
    FeedbackReporter() = delete;

    // The kernel's view of this process; tests point it at a prepared file.
    static QString defaultProcessStatusPath() { return QStringLiteral("/proc/self/status"); }

    // True only when the status file names a tracer (a non-zero "TracerPid");
    // a file that cannot be read counts as no debugger.
    static bool isDebuggerAttached(const QString& processStatusPath = defaultProcessStatusPath());

    // True when "vorel.cleanExit" exists and is false and no debugger is
    // attached: the previous run never reached a normal quit. Always writes
    // false to "vorel.cleanExit" first, through to disk, so that a run that is
    // killed from now on is detected at the next start.
    static bool lastRunEndedUncleanly(const QString& processStatusPath = defaultProcessStatusPath());
};

} // namespace vorel
