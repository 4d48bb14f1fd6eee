#pragma once

#include "RemoteDesktop/Views/RDPHeldKeys.h"
#include "RemoteDesktop/Views/RDPWheelSteps.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

namespace vorel {

class RDPFrameRenderer;
class RDPFrameStore;
class RDPRepaintRequest;
struct RDPCursorImage;

// One remote desktop on screen: draws the frames of its store letter-boxed
// on black, keeps the remote desktop's size in step with its own (in device
// pixels, after a pause in resizing), and turns mouse, wheel and keyboard
// into the remote computer's input. The session view and the full-screen
// window each have one for the same store; the one that took the frame sink
// last draws, and only it resizes the remote desktop.
class RDPCanvas : public QWidget {
    Q_OBJECT

public:
    static constexpr int resizeDelayMs = 450;

    RDPCanvas(RDPFrameStore* store, bool swapMouse, QWidget* parent = nullptr);
    ~RDPCanvas() override;

    // Run on every primary-button press (the session view selects its
    // session with it); unset in the full-screen window.
    std::function<void()> onInteract;
    // Ctrl+Alt+Enter.
    std::function<void()> onToggleFullScreen;

    // Makes this canvas the store's one frame consumer and redraws the last
    // frame in it.
    void takeOverFrameSink();
    bool ownsFrameSink() const;
    // Asks the server for a desktop of this canvas's size now.
    void requestOwnSize();
    // Lets go, on the remote computer, of every key this canvas pressed.
    void releaseHeldKeys();
    const RDPHeldKeys& heldKeys() const { return held_; }
    bool resizePending() const { return resizeTimer_.isActive(); }

    // Where the remote desktop is drawn, in widget coordinates.
    QRectF contentRect() const;

    // The geometry rules, for a widget of `bounds` showing a remote desktop
    // of `remote` pixels (0 x 0 before the first frame).
    static QRectF contentRect(const QSizeF& bounds, const QSizeF& remote);
    // The remote pixel under a point; none before the first frame. Points in
    // the bars land on the nearest edge.
    static std::optional<QPoint> remotePoint(const QPointF& point, const QSizeF& bounds, const QSizeF& remote);
    // A size in device pixels, each side rounded half away from zero.
    static QSize devicePixels(const QSizeF& size, double scale);

    // Pointer flags of the RDP pointer event.
    static constexpr quint16 pointerMove = 0x0800;
    static constexpr quint16 pointerButton1 = 0x1000;
    static constexpr quint16 pointerButton2 = 0x2000;
    static constexpr quint16 pointerButton3 = 0x4000;
    static constexpr quint16 pointerDown = 0x8000;
    // The flag of a Qt button (0 for none), with primary and secondary
    // swapped when asked.
    static quint16 buttonFlag(Qt::MouseButton button, bool swap);

Q_SIGNALS:
    // The last frame was drawn (tests and screenshots wait for it).
    void framePainted();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void scheduleResize();
    void resizeNow();
    void storeChanged();
    void applyCursor(const RDPCursorImage& cursor);
    void sendButton(QMouseEvent* event, bool down);
    void handleKey(QKeyEvent* event, bool down);
    QSizeF remoteSize() const;
    std::optional<QPoint> remotePointOf(const QPointF& point) const;

    QPointer<RDPFrameStore> store_;
    bool swapMouse_;
    std::shared_ptr<RDPFrameRenderer> renderer_;
    std::shared_ptr<RDPRepaintRequest> repaint_;
    QTimer resizeTimer_;
    QSize lastLaidOutSize_;
    RDPHeldKeys held_;
    RDPWheelSteps wheel_;
};

} // namespace vorel
