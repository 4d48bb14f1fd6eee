#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QMouseEvent;
class QWheelEvent;

namespace vorel {

class TerminalView;

// Bends three kinds of pointer input for every terminal view of the
// application, through one event filter on the application object:
// - the wheel always scrolls a terminal's scrollback (and never reaches the
//   program in it), with line counts of its own;
// - a selection dragged above or below its view keeps scrolling and
//   extending while the button is held there;
// - holding Shift turns mouse reporting off, so a drag selects text even
//   while a program asks for mouse events.
// Installed once at launch: one filter object, a child of the application
// named "TerminalScrollMonitor", kept for the application's life.
class TerminalScrollMonitor : public QObject {
    Q_OBJECT

public:
    static void installEventMonitors();
    static bool monitorsInstalled();

    // Lines one wheel event scrolls. Precise (touchpad) deltas: |dy| / 16
    // rounded half away from zero, at least 1. Wheel notches: the whole part
    // of |dy| times 3, limited to 1...40. 0 when dy is 0.
    static int wheelLines(double dy, bool precise);
    // Lines one auto-scroll tick scrolls for a pointer `distance` outside a
    // view of that height and row count: 1...8.
    static int autoScrollLines(double distance, double viewHeight, int rows);
    static constexpr int autoScrollIntervalMs = 40;

    // Scrolls a view by a wheel event: pixel deltas are the touchpad case;
    // angle deltas add up into whole notches of 120, each one notch.
    static void scrollView(TerminalView& view, const QWheelEvent& event);

    // Whether a drag is auto-scrolling a view now.
    static bool autoScrolling();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    ~TerminalScrollMonitor() override;

private:
    explicit TerminalScrollMonitor(QObject* parent);
    static QPointer<TerminalScrollMonitor>& instance();

    bool handleWheel(QObject* watched, QWheelEvent* event);
    void handleMouseReporting(QEvent* event);
    void handleDrag(QObject* watched, QMouseEvent* event);
    void autoScrollTick();
    void stopAutoScroll();

    bool leftButtonDown_ = false;
    QPointer<TerminalView> dragView_;
    std::unique_ptr<QMouseEvent> lastDrag_;
    QTimer autoScrollTimer_;
};

} // namespace vorel
