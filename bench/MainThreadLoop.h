#pragma once

#include <QEventLoop>
#include <QTimer>

namespace vorel::bench {

// Runs the main thread's event loop for a while, sleeping between events as
// the application's own loop does. (processEvents with a time limit returns at
// once when no event waits; a loop on it would keep a core busy and count as
// the client's CPU.)
inline void runMainLoopFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vorel::bench
