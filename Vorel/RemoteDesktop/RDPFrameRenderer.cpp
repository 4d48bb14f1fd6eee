/*
 * Keeps the latest frame and paints it scaled and centred on black, with one lock between the
 * delivering and painting threads.
 */
#include "RemoteDesktop/RDPFrameRenderer.h"

#include <QPainter>

#include <algorithm>

namespace vorel {

void RDPFrameRenderer::show(const QImage& frame)
{
    // A null frame is ignored, so the previous picture stays.
    if (frame.isNull()) return;
    {
        std::lock_guard lock(lock_);
        image_ = frame;
    }
    // Called after the lock is released, so the callback may itself use frameSize() or paint().
    if (onFrameReady) onFrameReady();
}

QRectF RDPFrameRenderer::fittedRect(const QSizeF& frame, const QRectF& target)
{
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    const double dw = std::max(1.0, target.width());
    const double dh = std::max(1.0, target.height());
    // The smaller ratio keeps the whole frame visible: 1920x1080 in 1000x1000 becomes 1000x562.5,
    // with bars of 218.75 above and below.
    const double s = std::min(dw / frame.width(), dh / frame.height());
    const QSizeF size(frame.width() * s, frame.height() * s);
    return QRectF(target.x() + (dw - size.width()) / 2, target.y() + (dh - size.height()) / 2, size.width(),
        size.height());
}

void RDPFrameRenderer::paint(QPainter& painter, const QRectF& target)
{
    painter.fillRect(target, Qt::black);
    std::lock_guard lock(lock_);
    if (image_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedRect(image_.size(), target), image_);
}

QSize RDPFrameRenderer::frameSize() const
{
    std::lock_guard lock(lock_);
    return image_.size();
}

} // namespace vorel
