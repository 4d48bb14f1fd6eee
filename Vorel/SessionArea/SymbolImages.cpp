#include "SessionArea/SymbolImages.h"

#include "Services/Views/TintedSymbol.h"

#include <QFontMetrics>
#include <QLabel>

// Resources of a static library are registered by hand, outside any namespace.
static void initSymbolImages() { Q_INIT_RESOURCE(SymbolImages); }

namespace vorel::SymbolImages {

namespace {
QString resource(const char* name)
{
    initSymbolImages();
    return QStringLiteral(":/view-symbols/") + QLatin1String(name);
}
} // namespace

QString sparkles() { return resource("sparkles.svg"); }
QString magnifyingGlass() { return resource("magnifyingglass.svg"); }
QString display() { return resource("display.svg"); }

void show(QLabel& label, const QString& resource, const QString& name)
{
    const int side = QFontMetrics(label.font()).height();
    label.setPixmap(tintedSymbol(resource, side, label.palette().color(label.foregroundRole()),
                                 label.devicePixelRatioF()));
    label.setAccessibleName(name);
}

} // namespace vorel::SymbolImages
