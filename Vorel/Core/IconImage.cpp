/*
 * Draws an image onto a transparent square canvas and encodes that as PNG in memory. A null image
 * still yields a fully transparent icon.
 */
#include "Core/IconImage.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>

namespace vorel {

std::optional<QByteArray> iconPNGData(const QImage& image, int side)
{
    if (side <= 0) return std::nullopt;
    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::transparent);

    const QSizeF size = image.isNull() ? QSizeF(0, 0) : image.deviceIndependentSize();
    const double w = size.width();
    const double h = size.height();
    // The smaller ratio keeps both sides inside the square: 200 by 100 at side 64 scales by 0.32
    // to 64 by 32, placed 16 down.
    const double scale = (w > 0 && h > 0) ? std::min(side / w, side / h) : 1.0;
    const QRectF target((side - w * scale) / 2.0, (side - h * scale) / 2.0, w * scale, h * scale);
    if (!image.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!canvas.save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}

} // namespace vorel
