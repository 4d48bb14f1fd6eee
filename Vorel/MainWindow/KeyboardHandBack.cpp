#include "MainWindow/KeyboardHandBack.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace vorel {

KeyboardHandBack::KeyboardHandBack(QWidget& mainWindow, std::function<void(QWidget&)> focusSession)
    : QObject(&mainWindow)
    , m_mainWindow(mainWindow)
    , m_focusSession(std::move(focusSession))
{
    qApp->installEventFilter(this);
}

KeyboardHandBack::~KeyboardHandBack()
{
    qApp->removeEventFilter(this);
}

bool KeyboardHandBack::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Hide || !watched->isWidgetType()) return false;
    auto* closing = static_cast<QWidget*>(watched);
    if (!closing->isWindow() || closing == &m_mainWindow || closing->windowType() == Qt::Popup
        || closing->windowType() == Qt::ToolTip)
        return false;
    // Only a window that held the keyboard (or left it with no one) hands it
    // back: a window closing behind the user's back takes nothing from them.
    QWidget* active = QApplication::activeWindow();
    if (active && active != closing) return false;
    QWidget* parent = closing->parentWidget() ? closing->parentWidget()->window() : nullptr;
    // Once the window is gone and the event that closed it is over.
    QTimer::singleShot(0, this, [this, remaining = QPointer<QWidget>(parent)] { handBack(remaining); });
    return false;
}

void KeyboardHandBack::handBack(QPointer<QWidget> remaining)
{
    QWidget* target = remaining && remaining->isVisible() ? remaining.data() : &m_mainWindow;
    if (!target->isVisible()) return;
    // Another window of ours has taken the keyboard meanwhile: it keeps it.
    QWidget* active = QApplication::activeWindow();
    if (active && active != target && active->isVisible()) return;
    target->activateWindow();
    m_focusSession(*target);
}

} // namespace vorel
