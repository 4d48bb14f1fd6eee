/*
 * Turns one QFont into four styles and the cell measurements a character grid is laid out with,
 * and picks a font by name with a system fallback.
 */
#include "Terminal/TerminalFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFontInfo>

#include <cmath>

namespace vorel {

TerminalFont::TerminalFont()
    : TerminalFont(makeTerminalFont(QString(), 13))
{
}

TerminalFont::TerminalFont(const QFont& font)
    : regular_(font)
    , bold_(font)
    , italic_(font)
    , boldItalic_(font)
{
    regular_.setKerning(false);
    // Copied after kerning is switched off, so the other styles inherit that and differ from the
    // regular font just in weight and slant.
    bold_ = italic_ = boldItalic_ = regular_;
    bold_.setWeight(QFont::Bold);
    italic_.setItalic(true);
    boldItalic_.setWeight(QFont::Bold);
    boldItalic_.setItalic(true);
    const QFontMetricsF metrics(regular_);
    cellWidth_ = std::max(1.0, metrics.horizontalAdvance(QLatin1Char('M')));
    // The height is rounded up to a whole number, so 15.2 becomes 16, while the width keeps its
    // fraction.
    cellHeight_ = std::max(1.0, std::ceil(metrics.height()));
    ascent_ = metrics.ascent();
}

QFont TerminalFont::makeTerminalFont(const QString& name, double size)
{
    const double points = size > 0 ? size : 13;
    if (!name.isEmpty() && name != QLatin1String("SF Mono") && QFontDatabase::hasFamily(name)) {
        QFont font(name);
        font.setPointSizeF(points);
        font.setStyleHint(QFont::Monospace);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace vorel
