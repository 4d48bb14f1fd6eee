/*
 * Filters the events of the whole application from construction to destruction. Input events are
 * dropped by returning true unless their widget is the lock screen or lies inside it, and
 * shortcuts are judged by the action they belong to. Windows that show are dealt with separately,
 * by a queued close.
 */
#include "MainWindow/AppLockGuard.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>

namespace vorel {

AppLockGuard::AppLockGuard(QWidget* lockScreen)
    : QObject(lockScreen)
    , m_lockScreen(lockScreen)
{
    qApp->installEventFilter(this);
}

AppLockGuard::~AppLockGuard()
{
    qApp->removeEventFilter(this);
}

bool AppLockGuard::belongsToLockScreen(QObject* object) const
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && m_lockScreen && (widget == m_lockScreen || m_lockScreen->isAncestorOf(widget));
}

bool AppLockGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Shortcut: {
        // Returning true swallows the event. A shortcut that belongs to something other than a
        // QAction fails the cast and is swallowed too.
        auto* action = qobject_cast<QAction*>(watched);
        return !(action && action->property(allowedWhileLockedProperty).toBool());
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::InputMethod:
        // Events for windows reach their widgets next, and are judged there.
        return watched->isWidgetType() && !belongsToLockScreen(watched);
    case QEvent::Show: {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Child widgets and the locked window itself may show; closing the latter would take the
        // lock screen with it.
        if (!widget || !widget->isWindow() || !m_lockScreen || widget == m_lockScreen->window()
            || belongsToLockScreen(widget))
            return false;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::ToolTip || type == Qt::Popup)
            return false;
        // Nothing else opens while locked: the window goes away again.
        QMetaObject::invokeMethod(widget, &QWidget::close, Qt::QueuedConnection);
        // The Show event still goes through, because the close waits in the event queue until it
        // has been handled.
        return false;
    }
    default:
        return false;
    }
}

} // namespace vorel
