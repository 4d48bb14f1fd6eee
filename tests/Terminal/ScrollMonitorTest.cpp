#include "ViewFixture.h"

#include "Terminal/Views/TerminalScrollMonitor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace vorel;
using namespace vorel::test;

namespace {

void sendWheel(QWidget& target, QPoint angle, QPoint pixels = {})
{
    const QPointF at(10, 10);
    QWheelEvent event(at, target.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&target, &event);
}

bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A view of exactly 24 rows with 300 lines of history, scrolled back to the middle.
struct ScrolledView {
    ScrolledView()
    {
        TerminalScrollMonitor::installEventMonitors();
        view.setDelegate(&delegate);
        view.show();
        view.resize(400, static_cast<int>(view.terminalFont().cellHeight() * 24) + 1);
        QByteArray out;
        for (int i = 0; i < 300; ++i) out += "line " + QByteArray::number(i) + "\r\n";
        view.feed(out);
        view.processPendingOutput();
        view.scrollUp(150);
    }
    int offset() const { return view.engine().displayOffset(); }
    double cellHeight() const { return view.terminalFont().cellHeight(); }

    TerminalView view;
    RecordingDelegate delegate;
};

struct WheelCounter : QWidget {
    void wheelEvent(QWheelEvent* e) override
    {
        ++wheels;
        e->accept();
    }
    int wheels = 0;
};

} // namespace

TEST(TerminalScrollMonitor, LineCountsOfTouchpadsWheelsAndDrags)
{
    const struct {
        double dy;
        bool precise;
        int lines;
    } wheel[] = {
        {40, true, 3}, {4, true, 1}, {8, true, 1}, {24, true, 2}, {-40, true, 3}, {400, true, 25},
        {1, false, 3}, {0.5, false, 1}, {20, false, 40}, {-2, false, 6}, {13, false, 39}, {0, false, 0},
    };
    for (const auto& c : wheel) EXPECT_EQ(TerminalScrollMonitor::wheelLines(c.dy, c.precise), c.lines) << c.dy << " " << c.precise;

    const struct {
        double distance;
        double height;
        int rows;
        int lines;
    } drag[] = {
        {48, 384, 24, 3}, {320, 384, 24, 8}, {4, 384, 24, 1}, {500, 384, 1, 1}, {3, 0.5, 24, 3},
    };
    for (const auto& c : drag)
        EXPECT_EQ(TerminalScrollMonitor::autoScrollLines(c.distance, c.height, c.rows), c.lines) << c.distance;
}

TEST(TerminalScrollMonitor, TheWheelScrollsTheScrollbackWhateverTheMouseMode)
{
    ScrolledView v;
    v.view.feed("\x1b[?1000h\x1b[?1006h"); // the program asks for the mouse
    const int start = v.offset();
    sendWheel(v.view, {0, 120});
    EXPECT_EQ(v.offset(), start - 3);
    sendWheel(v.view, {0, -240});
    EXPECT_EQ(v.offset(), start + 3);
    // A high-resolution wheel's fractions add up to whole notches.
    sendWheel(v.view, {0, 60});
    EXPECT_EQ(v.offset(), start + 3);
    sendWheel(v.view, {0, 60});
    EXPECT_EQ(v.offset(), start);
    // A touchpad's pixels.
    sendWheel(v.view, {0, 0}, {0, 40});
    EXPECT_EQ(v.offset(), start - 3);
    EXPECT_TRUE(v.delegate.sent.empty());

    // On the alternate screen there is nothing to scroll, and still nothing reaches the program.
    v.view.feed("\x1b[?1049h");
    sendWheel(v.view, {0, 120});
    EXPECT_TRUE(v.delegate.sent.empty());

    // Other widgets get their wheel events untouched.
    WheelCounter other;
    sendWheel(other, {0, 120});
    EXPECT_EQ(other.wheels, 1);
}

TEST(TerminalScrollMonitor, DraggingBelowTheViewAutoScrollsAndExtendsTheSelection)
{
    ScrolledView v;
    const int start = v.offset();
    sendMouse(v.view, QEvent::MouseButtonPress, cellCenter(v.view, 0, 10), Qt::LeftButton, Qt::LeftButton);
    // Three lines' height below the view: three lines every tick.
    const QPointF below(20, v.view.height() + 3 * v.cellHeight() + 1);
    sendMouse(v.view, QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(TerminalScrollMonitor::autoScrolling());
    ASSERT_TRUE(waitUntil([&] { return v.offset() - start >= 6; })); // two ticks at least
    const int moved = v.offset() - start;
    EXPECT_GE(moved, 3);
    EXPECT_EQ(moved % 3, 0);
    // The selection runs from the press to the bottom row now shown.
    const auto range = v.view.selection().range();
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->second.row, v.view.engine().linesDropped() + v.offset() + 23);

    // Back inside stops it; so does releasing the button.
    sendMouse(v.view, QEvent::MouseMove, cellCenter(v.view, 0, 12), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(TerminalScrollMonitor::autoScrolling());
    const QPointF farAbove(20, -20 * v.cellHeight() - 1);
    sendMouse(v.view, QEvent::MouseMove, farAbove, Qt::NoButton, Qt::LeftButton);
    const int before = v.offset();
    ASSERT_TRUE(waitUntil([&] { return v.offset() < before; }));
    EXPECT_EQ(before - v.offset(), 8); // twenty lines' height above: eight lines a tick
    sendMouse(v.view, QEvent::MouseButtonRelease, farAbove, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(TerminalScrollMonitor::autoScrolling());
}

TEST(TerminalScrollMonitor, AProgramTakingTheMouseGetsTheDragUnlessShiftIsHeld)
{
    ScrolledView v;
    QApplication::setActiveWindow(&v.view);
    v.view.setFocus();
    ASSERT_TRUE(v.view.hasFocus());
    v.view.feed("\x1b[?1002h\x1b[?1006h");
    const QPointF below(20, v.view.height() + 3 * v.cellHeight() + 1);
    sendMouse(v.view, QEvent::MouseButtonPress, cellCenter(v.view, 0, 10), Qt::LeftButton, Qt::LeftButton);
    sendMouse(v.view, QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(TerminalScrollMonitor::autoScrolling());
    EXPECT_FALSE(v.delegate.sent.empty());
    sendMouse(v.view, QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton);

    // Shift switches forwarding off at once; releasing it gives the program the mouse back.
    sendKey(v.view, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(v.view.forwardsMouse());
    v.delegate.sent.clear();
    sendMouse(v.view, QEvent::MouseButtonPress, cellCenter(v.view, 0, 10), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(v.view, QEvent::MouseMove, below, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(TerminalScrollMonitor::autoScrolling());
    sendMouse(v.view, QEvent::MouseButtonRelease, below, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_TRUE(v.delegate.sent.empty());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&v.view, &release);
    EXPECT_TRUE(v.view.forwardsMouse());

    // With the setting off, forwarding stays off whether or not Shift is held.
    v.view.setMouseReporting(false);
    EXPECT_FALSE(v.view.forwardsMouse());
    QApplication::sendEvent(&v.view, &release);
    EXPECT_FALSE(v.view.forwardsMouse());
}
