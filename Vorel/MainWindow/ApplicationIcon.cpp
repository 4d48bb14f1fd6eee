#include "MainWindow/ApplicationIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Resources of a static library are registered by hand, outside any namespace.
static void initApplicationIcon() { Q_INIT_RESOURCE(ApplicationIcon); }

namespace vorel {

QString applicationIconResource()
{
    initApplicationIcon();
    return QStringLiteral(":/application/vorel.svg");
}

QIcon applicationIcon()
{
    // Drawn here rather than left to an icon-engine plugin, which a desktop
    // may lack: the window then has no icon at all.
    QSvgRenderer renderer(applicationIconResource());
    if (!renderer.isValid()) return {};
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 72, 84, 96, 128, 144, 168, 192, 256, 512}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vorel
