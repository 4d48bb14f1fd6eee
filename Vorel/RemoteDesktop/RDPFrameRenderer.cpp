#include "RemoteDesktop/RDPFrameRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace vorel {

void RDPFrameRenderer::render(const uchar* pixels, int width, int height, int bytesPerRow)
{
    if (!pixels || width <= 0 || height <= 0 || bytesPerRow < width * 4) return;
    {
        std::lock_guard lock(lock_);
        // BGRA in memory is ARGB32 on a little-endian machine; RGB32 ignores
        // the alpha byte, so the desktop is always opaque.
        if (image_.width() != width || image_.height() != height)
            image_ = QImage(width, height, QImage::Format_RGB32);
        if (image_.isNull()) return;
        const size_t rowBytes = size_t(width) * 4;
        for (int y = 0; y < height; ++y)
            std::memcpy(image_.scanLine(y), pixels + size_t(y) * size_t(bytesPerRow), rowBytes);
    }
    if (onFrameReady) onFrameReady();
}

QRectF RDPFrameRenderer::fittedRect(const QSizeF& frame, const QRectF& target)
{
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    const double dw = std::max(1.0, target.width());
    const double dh = std::max(1.0, target.height());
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
