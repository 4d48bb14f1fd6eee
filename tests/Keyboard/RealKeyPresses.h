#pragma once

#include "support/ChildProcess.h"
#include "support/RunCommand.h"

#include <QElapsedTimer>
#include <QWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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

// Commands run on the test's X display.
inline CommandOptions onDisplay()
{
    CommandOptions options;
    options.environment = {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}};
    return options;
}

// Presses keys the way a keyboard would, with xdotool's names ("ctrl+shift+t").
inline void pressKeys(const std::string& keys)
{
    runChecked({"xdotool", "key", "--clearmodifiers", keys}, onDisplay());
    QTest::qWait(50);
}

// Types text key by key into whichever window has the keyboard.
inline void typeText(const std::string& text)
{
    runChecked({"xdotool", "type", "--clearmodifiers", "--delay", "20", text}, onDisplay());
    QTest::qWait(50);
}

// Moves the pointer to the middle of the widget and clicks there.
inline void clickOn(const QWidget& widget)
{
    const QPoint middle = widget.mapToGlobal(widget.rect().center());
    runChecked({"xdotool", "mousemove", std::to_string(middle.x()), std::to_string(middle.y()), "click", "1"}, onDisplay());
}

// openbox on the test's display, for as long as the object lives; null when
// it did not come up.
inline std::unique_ptr<ChildProcess> startOpenbox()
{
    ProcessLaunch launch;
    launch.argv = {"openbox", "--sm-disable"};
    launch.environment = {{"DISPLAY", qEnvironmentVariable("DISPLAY").toStdString()}};
    auto openbox = std::make_unique<ChildProcess>(launch);
    // Ready once it has announced itself on the root window.
    const bool ready = waitUntil([] {
        const CommandResult result = runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, onDisplay());
        return result.exitCode == 0 && result.output.find("window id") != std::string::npos;
    });
    return ready ? std::move(openbox) : nullptr;
}

// Runs `body` with openbox managing the display's windows.
inline void underOpenbox(const std::function<void()>& body)
{
    const auto openbox = startOpenbox();
    ASSERT_TRUE(openbox) << "openbox did not start";
    body();
}

} // namespace vorel::test
