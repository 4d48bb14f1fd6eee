/*
 * Takes pointer and key events ahead of the widgets and turns them into calls on a terminal view.
 * Wheel events become line counts and stop here; the other events update state and travel on to
 * their widget. A left drag beyond the top or bottom edge leaves a stored move and a running
 * timer. Each tick scrolls the view and sends that move again through the same filter, which
 * renews or ends the auto-scroll.
 */
#include "Terminal/Views/TerminalScrollMonitor.h"

#include "Terminal/Views/TerminalView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {

// Climbs from the object itself through its parents, so an event on a child widget counts for the
// terminal around it. Null when the object is no widget or has no terminal above it.
TerminalView* terminalViewFor(QObject* object)
{
    for (QWidget* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget())
        if (auto* view = qobject_cast<TerminalView*>(w)) return view;
    return nullptr;
}

// Wheel angles not yet worth a whole notch, for the view they came from.
struct WheelRemainder {
    // Goes null when the view is destroyed, so a new view at the same address starts from zero.
    QPointer<TerminalView> view;
    int angle = 0;
};

WheelRemainder& wheelRemainder()
{
    static WheelRemainder remainder;
    return remainder;
}

} // namespace

TerminalScrollMonitor::TerminalScrollMonitor(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("TerminalScrollMonitor"));
    autoScrollTimer_.setInterval(autoScrollIntervalMs);
    connect(&autoScrollTimer_, &QTimer::timeout, this, [this] { autoScrollTick(); });
}

// Defined here, where QMouseEvent is a complete type, because lastDrag_ has to delete one.
TerminalScrollMonitor::~TerminalScrollMonitor() = default;

QPointer<TerminalScrollMonitor>& TerminalScrollMonitor::instance()
{
    static QPointer<TerminalScrollMonitor> monitor; // cleared with the application that owns it
    return monitor;
}

void TerminalScrollMonitor::installEventMonitors()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application nothing is installed and a later call can still succeed; a second
    // call would otherwise filter every event twice.
    if (!app || instance()) return;
    auto* monitor = new TerminalScrollMonitor(app);
    app->installEventFilter(monitor);
    instance() = monitor;
}

bool TerminalScrollMonitor::monitorsInstalled()
{
    return !instance().isNull();
}

bool TerminalScrollMonitor::autoScrolling()
{
    return instance() && instance()->autoScrollTimer_.isActive();
}

int TerminalScrollMonitor::wheelLines(double dy, bool precise)
{
    if (dy == 0) return 0;
    // A delta of 40 gives 2.5 and so 3 lines; a delta of 5 rounds to 0 and is raised to 1.
    if (precise) return std::max(1, static_cast<int>(std::lround(std::fabs(dy) / 16.0)));
    const double notches = std::trunc(std::fabs(dy));
    // Two notches give 6 lines; 14 would give 42 and are cut to 40.
    return static_cast<int>(std::clamp(notches * 3.0, 1.0, 40.0));
}

int TerminalScrollMonitor::autoScrollLines(double distance, double viewHeight, int rows)
{
    // Both lower bounds keep the divisor at 1 or more. With 480 pixels and 24 rows a cell is 20
    // high: a distance of 50 gives 2 lines, 5 gives 1 and 400 gives 8.
    const double cellHeight = std::max(1.0, viewHeight / (rows < 2 ? 1 : rows));
    return static_cast<int>(std::clamp(std::trunc(distance / cellHeight), 1.0, 8.0));
}

void TerminalScrollMonitor::scrollView(TerminalView& view, const QWheelEvent& event)
{
    double dy = 0;
    bool precise = false;
    if (!event.pixelDelta().isNull()) {
        dy = event.pixelDelta().y();
        precise = true;
    } else {
        WheelRemainder& remainder = wheelRemainder();
        // A partial notch from one view must not count towards another.
        if (remainder.view != &view) {
            remainder.view = &view;
            remainder.angle = 0;
        }
        remainder.angle += event.angleDelta().y();
        // Division truncates towards zero, so the rest keeps its sign: 150 gives one notch and
        // leaves 30, -150 gives minus one and leaves -30.
        const int notches = remainder.angle / 120;
        remainder.angle -= notches * 120;
        dy = notches;
    }
    const int lines = wheelLines(dy, precise);
    if (lines == 0) return;
    if (dy > 0)
        view.scrollUp(lines);
    else
        view.scrollDown(lines);
}

bool TerminalScrollMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWidgetType()) return false; // the window sees each event before its widget
    switch (event->type()) {
    case QEvent::Wheel: return handleWheel(watched, static_cast<QWheelEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // This runs before the view gets the press, so a focused view decides between selecting
        // and reporting with the current Shift state.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            leftButtonDown_ = true;
            handleMouseReporting(event);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: handleMouseReporting(event); break;
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: handleDrag(watched, static_cast<QMouseEvent*>(event)); break;
    default: break;
    }
    return false;
}

bool TerminalScrollMonitor::handleWheel(QObject* watched, QWheelEvent* event)
{
    TerminalView* view = terminalViewFor(watched);
    if (!view) return false;
    scrollView(*view, *event);
    // The view's own wheelEvent also calls scrollView, so passing the event on would scroll twice.
    return true; // consumed, whatever the program's mouse mode
}

void TerminalScrollMonitor::handleMouseReporting(QEvent* event)
{
    // The focused view is updated, not the one the event was sent to.
    auto* view = qobject_cast<TerminalView*>(QApplication::focusWidget());
    if (!view) return;
    const Qt::KeyboardModifiers mods = static_cast<QInputEvent*>(event)->modifiers();
    bool shift = mods & Qt::ShiftModifier;
    // A key event for Shift itself reports the modifiers from before it.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Shift) shift = event->type() == QEvent::KeyPress;
    }
    view->setMouseForwarding(!shift);
}

void TerminalScrollMonitor::handleDrag(QObject* watched, QMouseEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (event->button() == Qt::LeftButton) leftButtonDown_ = false;
        stopAutoScroll();
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) return;
    TerminalView* view = terminalViewFor(watched);
    if (!view) {
        stopAutoScroll();
        return;
    }
    if (view->forwardsMouse() && !(event->modifiers() & Qt::ShiftModifier)
        && view->engine().mouseMode() != TerminalEngine::MouseMode::off) {
        stopAutoScroll(); // the program takes the drag itself
        return;
    }
    // The watched widget may be a child, so its position is mapped before it is compared with the
    // view's edges. Only the vertical position matters.
    const QPointF at = static_cast<QWidget*>(watched)->mapTo(view, event->position().toPoint());
    if (at.y() < 0 || at.y() > view->height()) {
        if (lastDrag_.get() != event) {
            std::unique_ptr<QMouseEvent> copy(static_cast<QMouseEvent*>(event->clone()));
            copy->setAccepted(false);
            // Kept in the view's own coordinates.
            lastDrag_ = std::make_unique<QMouseEvent>(QEvent::MouseMove, at, copy->globalPosition(), Qt::NoButton,
                copy->buttons(), copy->modifiers(), copy->pointingDevice());
        }
        dragView_ = view;
        // Restarting a running timer on each move would put off the tick for as long as the
        // pointer keeps moving.
        if (!autoScrollTimer_.isActive()) autoScrollTimer_.start();
    } else {
        stopAutoScroll();
    }
}

void TerminalScrollMonitor::autoScrollTick()
{
    TerminalView* view = dragView_.data();
    // The view can be destroyed between ticks, which clears dragView_.
    if (!leftButtonDown_ || !view || !lastDrag_) {
        stopAutoScroll();
        return;
    }
    const double y = lastDrag_->position().y();
    const bool above = y < 0;
    const double distance = above ? -y : y - view->height();
    // Possible when the view has grown past the stored position since the last move.
    if (!above && distance <= 0) {
        stopAutoScroll();
        return;
    }
    const int lines = autoScrollLines(distance, view->height(), view->rows());
    if (above)
        view->scrollUp(lines);
    else
        view->scrollDown(lines);
    // The selection follows onto the lines just shown.
    QMouseEvent again(QEvent::MouseMove, lastDrag_->position(), lastDrag_->globalPosition(), Qt::NoButton,
        lastDrag_->buttons(), lastDrag_->modifiers(), lastDrag_->pointingDevice());
    // The event is a local copy because handleDrag sees it first and replaces or resets lastDrag_
    // during this call. The view then clamps the outside position to its first or last row and
    // extends the selection there.
    QApplication::sendEvent(view, &again);
}

void TerminalScrollMonitor::stopAutoScroll()
{
    autoScrollTimer_.stop();
    lastDrag_.reset();
    dragView_.clear();
}

} // namespace vorel
