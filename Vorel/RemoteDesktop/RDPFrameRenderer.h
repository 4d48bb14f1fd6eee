#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <functional>
#include <mutex>

class QPainter;

namespace vorel {

// Draws remote-desktop frames with a Qt painter. Frames arrive on the
// engine's threads: show() keeps the frame store's image of each (sharing
// its pixels, never copying them) under the renderer's lock and asks for a
// repaint; the widget's paint event calls paint() on the main thread, which
// draws under the same lock, fitted into the target with black bars and the
// fourth byte of each pixel ignored.
class RDPFrameRenderer {
public:
    // Called after each copied frame, on the delivering thread; the widget
    // queues its update() from here.
    std::function<void()> onFrameReady;

    // Engine thread (or the main thread during a replay): the frame sink.
    void show(const QImage& frame);
    // Main thread.
    void paint(QPainter& painter, const QRectF& target);

    QSize frameSize() const;
    // Where a frame of that size lands inside the target, letter-boxed.
    static QRectF fittedRect(const QSizeF& frame, const QRectF& target);

private:
    mutable std::mutex lock_;
    QImage image_;
};

} // namespace vorel
