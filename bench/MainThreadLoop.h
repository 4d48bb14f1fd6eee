#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QString>
#include <QTimer>

#include <functional>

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

// Handles the main thread's events until `done` holds or `timeoutMs` passed,
// looking at `done` after every few milliseconds of events. It never sleeps,
// so a latency measured with it is not rounded up to a timer's tick; for
// figures of the client's CPU use runMainLoopFor.
inline void pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline void pumpFor(int milliseconds)
{
    pumpUntil([] { return false; }, milliseconds);
}

// A key pressed and released, entering through the target's event queue
// behind whatever the application is busy with, as a real key would.
inline void postKeyPress(QObject* target, int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

} // namespace vorel::bench
