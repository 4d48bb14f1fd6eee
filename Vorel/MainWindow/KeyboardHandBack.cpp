#include "MainWindow/KeyboardHandBack.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>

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

bool KeyboardHandBack::watches(const QWidget& window) const
{
    return window.isWindow() && &window != &m_mainWindow && window.windowType() != Qt::Popup
        && window.windowType() != Qt::ToolTip;
}

bool KeyboardHandBack::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!watches(*window)) return false;
    if (type == QEvent::Show) {
        remember(*window);
        return false;
    }
    const QPointer<QWidget> opener = takeOpener(*window);
    // Only a window that held the keyboard (or left it with no one) hands it
    // back: a window closing behind the user's back takes nothing from them.
    QWidget* active = QApplication::activeWindow();
    if (active && active != window) return false;
    Handing handing;
    // A window manager hands the keyboard to the parent of a closed dialog
    // (it is the dialog's transient owner): that is not the user's choice.
    if (window->parentWidget()) handing.parent = window->parentWidget()->window();
    handing.opener = opener;
    handing.shownBefore = m_shown;
    // Once the window is gone and the event that closed it is over.
    QTimer::singleShot(0, this, [this, handing] { handBack(handing); });
    return false;
}

void KeyboardHandBack::remember(QWidget& shown)
{
    // The window coming up has not taken the keyboard yet: whoever has it
    // opened it.
    QWidget* active = QApplication::activeWindow();
    std::erase_if(m_opened, [&shown](const Opened& opened) { return !opened.window || opened.window == &shown; });
    if (active && active != &shown) m_opened.push_back({&shown, active});
    ++m_shown;
}

QPointer<QWidget> KeyboardHandBack::takeOpener(QWidget& closing)
{
    QPointer<QWidget> opener;
    for (const Opened& opened : m_opened)
        if (opened.window == &closing) opener = opened.opener;
    std::erase_if(m_opened, [&closing](const Opened& opened) { return !opened.window || opened.window == &closing; });
    return opener;
}

void KeyboardHandBack::handBack(const Handing& handing)
{
    // A window that came up since (the closed one's answer opening the
    // next) takes the keyboard itself.
    if (m_shown != handing.shownBefore) return;
    QWidget* target = &m_mainWindow;
    if (handing.parent && handing.parent->isVisible()) target = handing.parent;
    if (handing.opener && handing.opener->isVisible()) target = handing.opener;
    if (!target->isVisible()) return;
    // Another window of ours has been given the keyboard meanwhile: it keeps
    // it, unless it is the one a window manager chose.
    QWidget* active = QApplication::activeWindow();
    if (active && active != target && active != handing.parent && active->isVisible()) return;
    // A window manager raises a dialog's parent with the dialog.
    target->raise();
    target->activateWindow();
    m_focusSession(*target);
}

} // namespace vorel
