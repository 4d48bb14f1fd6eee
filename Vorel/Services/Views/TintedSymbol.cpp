#include "Services/Views/TintedSymbol.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Resources of a static library are registered by hand, outside any namespace.
static void initWhatsNewSymbols() { Q_INIT_RESOURCE(WhatsNewSymbols); }

namespace vorel {

QString puzzlePieceSymbol()
{
    initWhatsNewSymbols();
    return QStringLiteral(":/whatsnew-symbols/puzzlepiece-extension.svg");
}

QPixmap tintedSymbol(const QString& resource, int size, const QColor& colour, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resource);
    if (!renderer.isValid() || size <= 0) return {};
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The drawing's shape, in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace vorel
