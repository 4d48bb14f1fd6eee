/*
 * Puts a remote desktop into a top-level window of its own. The canvas fills the window; the exit
 * button and the hint lie above it and are placed again on each resize. A click on the button only
 * emits exitRequested, while closing the window releases the held keys, emits closed and deletes
 * the window.
 */
#include "RemoteDesktop/Views/RDPFullScreenWindow.h"

#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPFullScreenHint.h"

#include <QCloseEvent>
#include <QStyle>
#include <QToolButton>

namespace vorel {

RDPFullScreenWindow::RDPFullScreenWindow(RDPFrameStore* store, bool swapMouse)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("RDPFullScreenWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Remote desktop"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    canvas_ = new RDPCanvas(store, swapMouse, this);

    exit_ = new QToolButton(this);
    exit_->setObjectName(QStringLiteral("exitFullScreen"));
    exit_->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
    exit_->setToolTip(tr("Exit full screen (Ctrl+Alt+Enter, or press Esc twice)"));
    exit_->setFixedSize(26, 26);
    exit_->setFocusPolicy(Qt::NoFocus);
    exit_->setAutoRaise(true);
    exit_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,128); border-radius: 13px; }"));
    connect(exit_, &QToolButton::clicked, this, &RDPFullScreenWindow::exitRequested);

    if (!RDPFullScreenHint::dismissed()) hint_ = new RDPFullScreenHint(this);
    placeOverlays();
    canvas_->setFocus();
}

void RDPFullScreenWindow::placeOverlays()
{
    canvas_->setGeometry(rect());
    // In a window 1920 wide the button lands at x 1882, and the hint below it starts at 48 + 26 +
    // 10 = 84.
    exit_->move(width() - 12 - exit_->width(), 48);
    exit_->raise();
    if (hint_) {
        hint_->adjustSize();
        hint_->move(width() - 12 - hint_->width(), 48 + exit_->height() + 10);
        hint_->raise();
    }
}

void RDPFullScreenWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RDPFullScreenWindow::closeEvent(QCloseEvent* event)
{
    // The key releases have to go out while the canvas still exists; closed() follows only if the
    // close was accepted.
    canvas_->releaseHeldKeys();
    QWidget::closeEvent(event);
    if (event->isAccepted()) Q_EMIT closed();
}

} // namespace vorel
