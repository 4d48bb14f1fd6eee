/*
 * Looks up SVG symbols in the compiled-in resources and draws them tinted, either once into a
 * label or on demand through an icon engine. Lookups go through folder, which registers the
 * resources before its path is first used. The engine draws for the size, colour and scale asked
 * for and keeps the results in Qt's shared pixmap cache.
 */
#include "SessionArea/SymbolImages.h"

#include "Services/Views/TintedSymbol.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

// Resources of a static library are registered by hand, outside any namespace.
static void initSymbolImages() { Q_INIT_RESOURCE(SymbolImages); }

namespace vorel::SymbolImages {

namespace {

// The static's initialiser runs once, at the first call, so the registration comes before any
// lookup that takes its path from here.
const QString& folder()
{
    static const QString path = [] {
        initSymbolImages();
        return QStringLiteral(":/view-symbols/");
    }();
    return path;
}

// Draws the symbol afresh at each size asked for, so it is sharp in a menu,
// a tab and a field alike.
class TintedIconEngine final : public QIconEngine {
public:
    TintedIconEngine(QString resource, QColor normal, QColor disabled)
        : m_resource(std::move(resource))
        , m_normal(std::move(normal))
        , m_disabled(std::move(disabled))
    {
    }

    // Draws at the device's pixel ratio and centres the square in the rectangle by its logical
    // size: a symbol 16 wide in a rectangle 24 wide starts 4 in from the left.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap drawn = scaledPixmap(rect.size(), mode, state, scale);
        const QSizeF size = drawn.deviceIndependentSize();
        painter->drawPixmap(QPointF(rect.x() + (rect.width() - size.width()) / 2,
                                    rect.y() + (rect.height() - size.height()) / 2),
                            drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // Active and selected modes use the normal colour, and the on/off state makes no difference.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        const int side = std::min(size.width(), size.height());
        const QColor& colour = mode == QIcon::Disabled ? m_disabled : m_normal;
        // A button asks for its icon at every paint (a hover, a press): the
        // SVG is read and drawn once for each size and colour, not each time.
        const QString key = QStringLiteral("vorel-symbol:%1:%2:%3:%4")
                                .arg(m_resource)
                                .arg(side)
                                .arg(colour.rgba())
                                .arg(scale);
        QPixmap drawn;
        if (QPixmapCache::find(key, &drawn)) return drawn;
        drawn = tintedSymbol(m_resource, side, colour, scale);
        // A failed drawing is not cached, so the next request tries again.
        if (!drawn.isNull()) QPixmapCache::insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The symbol is square, so the shorter side decides: 24 by 16 gives 16 by 16.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // QIcon clones its engine when a shared icon is about to be modified, so the copy needs the
    // same path and colours.
    QIconEngine* clone() const override { return new TintedIconEngine(m_resource, m_normal, m_disabled); }
    QString key() const override { return QStringLiteral("vorel-symbol"); }
    bool isNull() override { return false; }

private:
    QString m_resource;
    QColor m_normal;
    QColor m_disabled;
};

} // namespace

QString resource(const QString& name)
{
    const QString path = folder() + name + QStringLiteral(".svg");
    // The check for an empty name keeps a file called just ".svg" from counting as a symbol.
    return !name.isEmpty() && QFile::exists(path) ? path : QString();
}

QStringList names()
{
    QStringList list;
    // Chopping the four characters of ".svg" keeps the dots inside a name: "doc.on.doc.svg"
    // becomes "doc.on.doc".
    for (const QString& file : QDir(folder()).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name))
        list << file.chopped(4);
    return list;
}

QString sparkles() { return resource(QStringLiteral("sparkles")); }
QString magnifyingGlass() { return resource(QStringLiteral("magnifyingglass")); }
QString display() { return resource(QStringLiteral("display")); }

// Here `resource` is a path, as the function of that name returns it. Size and colour are read
// once, so after a change of font or palette the label needs another call.
void show(QLabel& label, const QString& resource, const QString& name)
{
    const int side = QFontMetrics(label.font()).height();
    label.setPixmap(tintedSymbol(resource, side, label.palette().color(label.foregroundRole()),
                                 label.devicePixelRatioF()));
    label.setAccessibleName(name);
}

QIcon icon(const QString& name, const QPalette& palette)
{
    const QString path = resource(name);
    if (path.isEmpty()) return {};
    // QIcon takes ownership of the engine. The two colours are fixed at this point, so a new
    // palette needs a new icon.
    return QIcon(new TintedIconEngine(path, palette.color(QPalette::Active, QPalette::WindowText),
                                      palette.color(QPalette::Disabled, QPalette::WindowText)));
}

} // namespace vorel::SymbolImages
