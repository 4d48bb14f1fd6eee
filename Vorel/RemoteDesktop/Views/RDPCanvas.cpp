/*
 * Draws a store's frames in a widget and turns mouse, wheel and key events into calls on the
 * store's client. Frames arrive through a sink installed in the store, go to the renderer, and
 * come back as repaint requests. Canvases that share a store compete for that sink: the store's
 * sinkOwner tells which one receives frames and may ask for a new remote size, and a shown canvas
 * takes over when the owner is missing or hidden. Input does not depend on ownership; it needs a
 * client and, for the mouse, a known remote size. Pressed scancodes are kept in held_ so that they
 * can be released when focus or the canvas goes away.
 */
#include "RemoteDesktop/Views/RDPCanvas.h"

#include "RemoteDesktop/RDPDiagnostics.h"
#include "RemoteDesktop/RDPFrameRenderer.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "RemoteDesktop/Views/RDPKeyRoute.h"
#include "RemoteDesktop/Views/RDPRepaintRequest.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorel {

RDPCanvas::RDPCanvas(RDPFrameStore* store, bool swapMouse, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , swapMouse_(swapMouse)
    , renderer_(std::make_shared<RDPFrameRenderer>())
    , repaint_(std::make_shared<RDPRepaintRequest>(this))
{
    setObjectName(QStringLiteral("RDPCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves only while a button is down, and the remote pointer would
    // not follow a plain hover.
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget; it hands the renderer the full rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setMinimumSize(1, 1);
    // Captures the shared request, not the canvas: a renderer kept alive by a running sink call
    // may still report a frame while the canvas is being destroyed.
    renderer_->onFrameReady = [request = repaint_] { request->request(); };
    resizeTimer_.setSingleShot(true);
    resizeTimer_.setInterval(resizeDelayMs);
    connect(&resizeTimer_, &QTimer::timeout, this, &RDPCanvas::resizeNow);
    if (store_) connect(store_, &RDPFrameStore::changed, this, &RDPCanvas::storeChanged);
    // A new canvas takes the frames at once, before it is shown, even from another owner.
    takeOverFrameSink();
}

RDPCanvas::~RDPCanvas()
{
    // Comes first, while store_ and its client can still be reached; otherwise the keys would stay
    // down on the remote computer.
    releaseHeldKeys();
    repaint_->detach();
    // Only the current owner clears the sinks, since a canvas that took over later has installed
    // its own. The owner is reset before the announcement because storeChanged takes over only
    // when it finds no owner.
    if (store_ && store_->sinkOwner() == this) {
        store_->setFrameSink(nullptr);
        store_->cursorSink = nullptr;
        store_->setSinkOwner(nullptr);
        store_->announceChange();
    }
}

// ---- the frame sink and the remote size ---------------------------------------

void RDPCanvas::takeOverFrameSink()
{
    if (!store_) return;
    store_->setSinkOwner(this);
    // The store keeps this callback, so a strong pointer would keep the renderer alive with it.
    // The lock holds the renderer for the length of one show call.
    std::weak_ptr<RDPFrameRenderer> weak = renderer_;
    store_->setFrameSink([weak](const QImage& frame) {
        if (auto renderer = weak.lock()) renderer->show(frame);
    });
    // Has to follow setFrameSink, so that the replayed frame lands in this canvas's renderer and
    // not in the previous owner's.
    store_->replayLastFrame();
    QPointer<RDPCanvas> self(this);
    store_->cursorSink = [self](const RDPCursorImage& cursor) {
        if (self) self->applyCursor(cursor);
    };
    // The sink reports later cursors; the one already in the store has to be applied by hand.
    applyCursor(store_->cursor());
    update();
}

bool RDPCanvas::ownsFrameSink() const { return store_ && store_->sinkOwner() == this; }

// Runs on the store's changed signal. A hidden canvas leaves a free sink alone here and can claim
// it in showEvent.
void RDPCanvas::storeChanged()
{
    // The canvas that owned the sink went away: a shown one takes over.
    if (store_ && !store_->sinkOwner() && isVisible()) takeOverFrameSink();
    update();
}

// Starting a running timer begins its wait again, so a drag that resizes every 20 ms ends in one
// request, 450 ms after the last step.
void RDPCanvas::scheduleResize() { resizeTimer_.start(); }

void RDPCanvas::requestOwnSize()
{
    // Drops a pending timeout, which would otherwise ask for the size a second time.
    resizeTimer_.stop();
    resizeNow();
}

void RDPCanvas::resizeNow()
{
    if (!store_) return;
    const QSize pixels = devicePixels(size(), devicePixelRatioF());
    const auto* owner = qobject_cast<const RDPCanvas*>(store_->sinkOwner());
    // Taking over here makes this canvas the owner, so the ownership check below then passes. An
    // owner that is visible keeps the sink.
    if (isVisible() && (!owner || !owner->isVisible())) {
        takeOverFrameSink();
        RDPDiagnostics::print(QStringLiteral("[RDP] sink DEVRALINDI ") + RDPDiagnostics::tag(this));
    }
    // Only the canvas that draws decides the remote size.
    if (store_->sinkOwner() != this) {
        RDPDiagnostics::print(QStringLiteral("[RDP] scheduleResize ATLANDI (sahip degil) ") + RDPDiagnostics::tag(this)
            + u' ' + RDPDiagnostics::size(pixels.width(), pixels.height()));
        return;
    }
    RDPDiagnostics::print(QStringLiteral("[RDP] scheduleResize ") + RDPDiagnostics::tag(this) + QStringLiteral(" → ")
        + RDPDiagnostics::size(pixels.width(), pixels.height()) + QStringLiteral(" px"));
    if (pixels.width() > 0 && pixels.height() > 0) store_->requestResize(pixels.width(), pixels.height());
}

// Example: 801 x 601 at scale 1.5 is 1201.5 x 901.5 and gives 1202 x 902.
QSize RDPCanvas::devicePixels(const QSizeF& size, double scale)
{
    return QSize(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)));
}

QSizeF RDPCanvas::remoteSize() const
{
    // A default QSizeF has negative sides, so the geometry functions treat a missing store like a
    // missing frame.
    if (!store_) return {};
    return QSizeF(store_->remoteWidth(), store_->remoteHeight());
}

QRectF RDPCanvas::contentRect() const { return contentRect(size(), remoteSize()); }

// Scales by the smaller of the two ratios, so the picture fits both ways, and centres it. Example:
// 1920 x 1080 in 960 x 640 has ratios 0.5 and 0.59; 0.5 gives 960 x 540 with bars of 50 above and
// below.
QRectF RDPCanvas::contentRect(const QSizeF& bounds, const QSizeF& remote)
{
    // Also keeps the divisions below from dividing by zero.
    if (remote.width() <= 0 || remote.height() <= 0) return QRectF(QPointF(), bounds);
    const double s = std::min(bounds.width() / remote.width(), bounds.height() / remote.height());
    const double w = remote.width() * s;
    const double h = remote.height() * s;
    return QRectF((bounds.width() - w) * 0.5, (bounds.height() - h) * 0.5, w, h);
}

// Undoes the scaling of contentRect. With 1920 x 1080 in 960 x 640, the point (480, 320) gives x =
// 1920 * 480 / 960 = 960 and y = 1080 * (320 - 50) / 540 = 540. The point (10, 20) lies in the
// upper bar: y comes out as -60 and is raised to 0, x is 20.
std::optional<QPoint> RDPCanvas::remotePoint(const QPointF& point, const QSizeF& bounds, const QSizeF& remote)
{
    const QRectF rect = contentRect(bounds, remote);
    if (rect.width() <= 0 || rect.height() <= 0 || remote.width() <= 0 || remote.height() <= 0) return std::nullopt;
    double x = std::min(remote.width() * (point.x() - rect.x()) / rect.width(), remote.width() - 1);
    double y = std::min(remote.height() * (point.y() - rect.y()) / rect.height(), remote.height() - 1);
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(x >= 0)) x = 0;
    if (!(y >= 0)) y = 0;
    // Callers cast both values to quint16; the cap keeps a larger value from wrapping round.
    return QPoint(int(std::min(x, 65535.0)), int(std::min(y, 65535.0)));
}

std::optional<QPoint> RDPCanvas::remotePointOf(const QPointF& point) const
{
    return remotePoint(point, size(), remoteSize());
}

// ---- painting and the cursor --------------------------------------------------

void RDPCanvas::paintEvent(QPaintEvent*)
{
    // The first paint at a new size is this widget's layout pass.
    if (size() != lastLaidOutSize_) {
        lastLaidOutSize_ = size();
        RDPDiagnostics::print(QStringLiteral("[RDP] layout ") + RDPDiagnostics::tag(this) + u' '
            + RDPDiagnostics::size(width(), height()));
    }
    QPainter painter(this);
    renderer_->paint(painter, rect());
    // Paints made before the first frame do not emit the signal.
    if (!renderer_->frameSize().isEmpty()) Q_EMIT framePainted();
}

void RDPCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RDPDiagnostics::print(QStringLiteral("[RDP] setFrameSize ") + RDPDiagnostics::tag(this) + u' '
        + RDPDiagnostics::size(width(), height()));
    scheduleResize();
}

void RDPCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const auto* owner = store_ ? qobject_cast<const RDPCanvas*>(store_->sinkOwner()) : nullptr;
    // Takes the sink from a hidden owner but not from a visible one. The resize is scheduled in
    // both cases, as resizeNow checks ownership again when the timer fires.
    if (store_ && (!owner || !owner->isVisible())) takeOverFrameSink();
    scheduleResize();
}

void RDPCanvas::applyCursor(const RDPCursorImage& cursor)
{
    if (cursor.isArrow()) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    setCursor(QCursor(QPixmap::fromImage(cursor.image), cursor.hotSpot.x(), cursor.hotSpot.y()));
}

// ---- the mouse ----------------------------------------------------------------

quint16 RDPCanvas::buttonFlag(Qt::MouseButton button, bool swap)
{
    switch (button) {
    case Qt::LeftButton: return swap ? pointerButton2 : pointerButton1;
    case Qt::RightButton: return swap ? pointerButton1 : pointerButton2;
    case Qt::NoButton: return 0;
    default: return pointerButton3;
    }
}

void RDPCanvas::sendButton(QMouseEvent* event, bool down)
{
    const quint16 flag = buttonFlag(event->button(), swapMouse_);
    const std::optional<QPoint> at = remotePointOf(event->position());
    VorelRDPClient* client = store_ ? store_->client() : nullptr;
    if (!flag || !at || !client) return;
    // A press carries the down bit and a release is the bare button flag: 0x9000 and then 0x1000
    // for button 1.
    client->sendPointer(quint16(flag | (down ? pointerDown : 0)), quint16(at->x()), quint16(at->y()));
}

void RDPCanvas::mousePressEvent(QMouseEvent* event)
{
    // Tests the local button before any swap, so the left button gives focus even when it is sent
    // as the secondary one.
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        if (onInteract) onInteract();
    }
    sendButton(event, true);
}

void RDPCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The remote computer counts its own double clicks: this is a press.
    mousePressEvent(event);
}

void RDPCanvas::mouseReleaseEvent(QMouseEvent* event) { sendButton(event, false); }

void RDPCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<QPoint> at = remotePointOf(event->position());
    VorelRDPClient* client = store_ ? store_->client() : nullptr;
    if (at && client) client->sendPointer(pointerMove, quint16(at->x()), quint16(at->y()));
}

void RDPCanvas::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const std::optional<QPoint> at = remotePointOf(event->position());
    if (!at) return;
    // wheel_ keeps its state between events, so a small movement may yield no notch yet; nothing
    // is sent for 0.
    const int notches = wheel_.add(event->angleDelta().y(), event->pixelDelta().y());
    VorelRDPClient* client = store_ ? store_->client() : nullptr;
    if (notches != 0 && client) client->sendWheel(notches, quint16(at->x()), quint16(at->y()));
}

// ---- the keyboard -------------------------------------------------------------

bool RDPCanvas::event(QEvent* event)
{
    // Qt asks with this event before it runs a shortcut. Accepting it makes the keys arrive as an
    // ordinary KeyPress; application combinations go to the base class, so that their shortcut can
    // run.
    if (event->type() == QEvent::ShortcutOverride) {
        // Every combination but the application's own goes to the remote
        // computer, even where a menu of ours has the same keys.
        auto* key = static_cast<QKeyEvent*>(event);
        if (rdpKeyRoute(key->keyCombination()) != RDPKeyRoute::application) {
            key->accept();
            return true;
        }
        return QWidget::event(event);
    }
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab belong to the remote desktop, not to focus moves.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void RDPCanvas::keyPressEvent(QKeyEvent* event) { handleKey(event, true); }

void RDPCanvas::keyReleaseEvent(QKeyEvent* event) { handleKey(event, false); }

// Tries three ways in turn: the Pause key, a scancode looked up from the native key code, and
// finally the text of the event as Unicode.
void RDPCanvas::handleKey(QKeyEvent* event, bool down)
{
    event->accept();
    // Repeats of a held key are sent as further presses, but their releases are dropped: the
    // remote computer sees down, down, down and one up.
    if (!down && event->isAutoRepeat()) return;
    if (down) {
        // An application combination that reaches this point found no
        // command of ours to run: it goes on to the remote computer.
        if (rdpKeyRoute(event->keyCombination()) == RDPKeyRoute::toggleFullScreen && onToggleFullScreen) {
            // Released before the toggle because the focus may move to another window, which would
            // then get the real releases of Ctrl and Alt.
            releaseHeldKeys();
            onToggleFullScreen();
            return;
        }
    }
    VorelRDPClient* client = store_ ? store_->client() : nullptr;
    const quint32 keycode = event->nativeScanCode();
    // Pause is sent as one call on the press. It never enters held_, so its release needs nothing.
    if (keycode == RDPKeyTable::pauseKeycode || (keycode == 0 && event->key() == Qt::Key_Pause)) {
        if (down && client) client->sendPause();
        return;
    }
    if (const std::optional<RDPScancode> scancode = RDPKeyTable::forXKeycode(keycode)) {
        if (down) {
            held_.pressed(*scancode);
        } else {
            // A key pressed before this canvas had the keyboard was never
            // sent down; its release is not sent either.
            if (!held_.isHeld(*scancode)) return;
            held_.released(*scancode);
        }
        if (client) client->sendScancode(scancode->code, down, scancode->extended);
        return;
    }
    // Text has no separate release, so only the press is sent.
    if (!down) return;
    const QList<uint> characters = event->text().toUcs4();
    if (characters.isEmpty() || characters.first() < 0x20 || characters.first() == 0x7F) return;
    if (!client) return;
    const char32_t character = characters.first();
    // A character above U+FFFF needs two UTF-16 units: U+1F600 goes out as D83D and then DE00.
    const QString units = QString::fromUcs4(&character, 1);
    for (const QChar unit : units) client->sendUnicode(unit.unicode());
}

// Sends an up for each scancode in held_, and empties nothing on the remote computer when there is
// no client.
void RDPCanvas::releaseHeldKeys()
{
    VorelRDPClient* client = store_ ? store_->client() : nullptr;
    held_.releaseAll([client](RDPScancode key) {
        if (client) client->sendScancode(key.code, false, key.extended);
    });
}

void RDPCanvas::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // Later key releases go to the widget that now has focus, so the keys held here must be let go
    // at once.
    releaseHeldKeys();
}

} // namespace vorel
