#pragma once

// For Qt test programs only (the support library itself has no Qt).
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace vorel::test {

// Runs the main thread's event loop until `done` holds; the bound only keeps
// a broken build from hanging the run.
inline bool spinUntil(const std::function<bool()>& done, int boundMs = 60000)
{
    QDeadlineTimer bound(boundMs);
    while (!done() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return done();
}

} // namespace vorel::test
