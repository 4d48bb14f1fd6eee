/*
 * Keeps at most one full-screen window for a store and decides when it closes. toggle opens the
 * window and installs an event filter on the application, which passes key presses to
 * handleKeyPress. The ways out call exit, which only asks the window to close; the clean-up waits
 * for the window's closed signal and happens in windowClosed, which ends with onClosed. The
 * destructor does its own clean-up and does not run onClosed.
 */
#include "RemoteDesktop/Views/RDPFullScreenController.h"

#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPFullScreenWindow.h"
#include "RemoteDesktop/Views/RDPKeyRoute.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

namespace vorel {

RDPFullScreenController::RDPFullScreenController(RDPFrameStore* store, bool swapMouse, QObject* parent)
    : QObject(parent), store_(store), swapMouse_(swapMouse)
{
}

RDPFullScreenController::~RDPFullScreenController()
{
    if (window_) {
        qApp->removeEventFilter(this);
        // Disconnected before the delete, so that a signal sent while the window closes down
        // cannot reach windowClosed in a controller that is being destroyed.
        window_->disconnect(this);
        delete window_.data();
    }
}

RDPFullScreenWindow* RDPFullScreenController::window() const { return window_; }

void RDPFullScreenController::toggle()
{
    if (window_) {
        exit();
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !store_) return;
    // Created without a parent, so the destructor has to delete it if it is still open.
    auto* window = new RDPFullScreenWindow(store_, swapMouse_);
    window_ = window;
    connect(window, &RDPFullScreenWindow::exitRequested, this, &RDPFullScreenController::exit);
    connect(window, &RDPFullScreenWindow::closed, this, &RDPFullScreenController::windowClosed);
    // Made anew for each opening and undone in windowClosed; otherwise every opening would add one
    // more call per change.
    connect(store_, &RDPFrameStore::changed, this, &RDPFullScreenController::storeChanged);
    window->setGeometry(screen->geometry());
    window->showFullScreen();
    // Without a window manager to honour the full-screen request, the
    // window still covers the screen.
    window->setGeometry(screen->geometry());
    window->raise();
    window->activateWindow();
    window->canvas()->setFocus();
    qApp->installEventFilter(this);
    // The session may have been disconnected before the window opened, with no further signal to
    // come.
    storeChanged();
}

void RDPFullScreenController::exit()
{
    if (window_) window_->close();
}

void RDPFullScreenController::storeChanged()
{
    // A session that is no longer connected leaves full screen by itself,
    // right after the current step.
    if (window_ && store_ && !store_->connected())
        QTimer::singleShot(0, this, [this] {
            // Checked again because the session may have connected in the meantime.
            if (store_ && !store_->connected()) exit();
        });
}

void RDPFullScreenController::windowClosed()
{
    qApp->removeEventFilter(this);
    if (store_) disconnect(store_, &RDPFrameStore::changed, this, &RDPFullScreenController::storeChanged);
    // Cleared before the callback, so that onClosed sees isOpen() as false.
    window_ = nullptr;
    if (onClosed) onClosed();
}

bool RDPFullScreenController::eventFilter(QObject* watched, QEvent* event)
{
    if (!window_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Without this, one Esc offered to two widgets would look like two presses 0 ms apart and
    // leave full screen. The time is compared too, because a later event can have the same
    // address.
    if (event == lastEvent_ && key->timestamp() == lastEventTime_) return false;
    lastEvent_ = event;
    lastEventTime_ = key->timestamp();
    if (event->type() == QEvent::ShortcutOverride) {
        // A command of the whole application may take these keys before any
        // key press arrives: full screen is left all the same.
        if (rdpKeyRoute(key->keyCombination()) == RDPKeyRoute::application)
            QTimer::singleShot(0, this, &RDPFullScreenController::exit);
        return false;
    }
    return handleKeyPress(key);
}

bool RDPFullScreenController::handleKeyPress(QKeyEvent* event)
{
    const RDPKeyRoute route = rdpKeyRoute(event->keyCombination());
    if (route == RDPKeyRoute::toggleFullScreen) {
        exit();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        const qint64 now = qint64(event->timestamp());
        // Example: Esc at 1000 and 1500 ms is 500 apart and leaves. At 1000 and 1600 the gap is
        // not below 600, so the second press starts a new pair.
        if (lastEscape_ && now - *lastEscape_ < doubleEscapeMs) {
            lastEscape_.reset();
            exit();
            return true;
        }
        lastEscape_ = now;
        return false;
    }
    if (route == RDPKeyRoute::application) {
        // Full screen is left first, then the command is run by hand, since the swallowed key
        // press will not trigger it.
        exit();
        runApplicationShortcut(event->keyCombination());
        return true;
    }
    return false;
}

// Searches the visible top-level windows, actions before shortcuts in each, and stops at the first
// enabled match, so one key press runs at most one command.
void RDPFullScreenController::runApplicationShortcut(QKeyCombination keys)
{
    const QKeySequence sequence(keys);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window_ || !top->isVisible()) continue;
        for (QAction* action : top->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(sequence)) {
                action->trigger();
                return;
            }
        }
        for (QShortcut* shortcut : top->findChildren<QShortcut*>()) {
            if (shortcut->isEnabled() && shortcut->keys().contains(sequence)) {
                // QShortcut has no counterpart to QAction::trigger, so its signal is emitted
                // directly.
                Q_EMIT shortcut->activated();
                return;
            }
        }
    }
}

} // namespace vorel
