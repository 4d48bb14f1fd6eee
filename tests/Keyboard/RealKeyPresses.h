#pragma once

#include "support/RunCommand.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <string>

namespace vorel::test {

// Waits, running the event loop, until condition holds (at most 15 s).
inline bool waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 15000) return false;
        QTest::qWait(20);
    }
    return true;
}

// Presses keys the way a keyboard would, with xdotool's names ("ctrl+shift+t").
inline void pressKeys(const std::string& keys)
{
    CommandOptions options;
    options.environment = {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}};
    runChecked({"xdotool", "key", "--clearmodifiers", keys}, options);
    QTest::qWait(50);
}

} // namespace vorel::test
