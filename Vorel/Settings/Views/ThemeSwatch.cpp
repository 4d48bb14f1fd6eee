/*
 * Paints two theme widgets, a clickable tile and a sample of shell output. Both keep their own
 * copy of the theme and draw it in paintEvent, so a change is stored in the members first and
 * update() then schedules the repaint. The tile does not select itself when clicked: it emits the
 * theme's id, and the selected outline changes only through setSelected().
 */
#include "Settings/Views/ThemeSwatch.h"

#include "Terminal/TerminalFont.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vorel {

ThemeSwatch::ThemeSwatch(const TerminalTheme& theme, bool selected, QWidget* parent)
    : QWidget(parent)
    , m_theme(theme)
    , m_selected(selected)
{
    setObjectName(QStringLiteral("ThemeSwatch:") + theme.id);
    setMinimumSize(130, 88);
    setCursor(Qt::PointingHandCursor);
    setToolTip(theme.name);
}

void ThemeSwatch::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

void ThemeSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on this path, so the inset of 1.5 is half the selected pen's width of
    // 3 and keeps the outer half from being cut off at the widget's edge.
    const QRectF tile(1.5, 1.5, width() - 3.0, tileHeight);
    QPainterPath shape;
    shape.addRoundedRect(tile, 8, 8);
    painter.fillPath(shape, m_theme.background.toQColor());
    // A palette with fewer than eight colours simply gets fewer dots. With a dot of 7 and a gap of
    // 3, the eighth starts at 1.5 + 8 + 70 = 79.5 and ends at 86.5, inside the minimum width of
    // 130.
    const int dots = int(std::min<std::size_t>(m_theme.ansi.size(), 8));
    const qreal y = tile.bottom() - 8 - dotSize;
    for (int i = 0; i < dots; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.ansi[std::size_t(i)].toQColor());
        painter.drawEllipse(QRectF(tile.left() + 8 + i * (dotSize + 3), y, dotSize, dotSize));
    }
    QPen outline = m_selected ? QPen(palette().color(QPalette::Highlight), 3) : QPen(QColor(128, 128, 128, 77), 1);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.setPen(palette().color(QPalette::WindowText));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    painter.setFont(caption);
    const QRect label(0, tileHeight + 6, width(), height() - tileHeight - 6);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
        painter.fontMetrics().elidedText(m_theme.name, Qt::ElideRight, width()));
}

void ThemeSwatch::mouseReleaseEvent(QMouseEvent* event)
{
    // The widget that got the press also gets the release, even outside its bounds, so dragging
    // off the tile before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked(m_theme.id);
}

TerminalPreview::TerminalPreview(QWidget* parent) : QWidget(parent), m_theme(TerminalTheme::lookup(QString()))
{
    setObjectName(QStringLiteral("TerminalPreview"));
}

void TerminalPreview::show(const TerminalTheme& theme, const QString& fontName, double fontSize)
{
    m_theme = theme;
    m_fontName = fontName;
    m_fontSize = fontSize;
    // sizeHint() depends on the font, so the layout must be told to ask for it again.
    updateGeometry();
    update();
}

QSize TerminalPreview::sizeHint() const
{
    QFont font = TerminalFont::makeTerminalFont(m_fontName, m_fontSize);
    const int line = QFontMetrics(font).height();
    // Margins of 12 above and below, three lines, and two gaps of 2. A line height of 16 gives 24
    // + 48 + 4 = 76, and paintEvent then draws at y = 12, 30 and 48. Change both places together.
    return {300, 24 + 3 * line + 4};
}

void TerminalPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(shape);
    painter.fillRect(rect(), m_theme.background.toQColor());
    painter.setFont(TerminalFont::makeTerminalFont(m_fontName, m_fontSize));
    const int line = painter.fontMetrics().height();
    // A palette shorter than five colours draws those lines in the foreground.
    auto colour = [this](std::size_t index) {
        return (index < m_theme.ansi.size() ? m_theme.ansi[index] : m_theme.foreground).toQColor();
    };
    const std::pair<QString, QColor> lines[] = {
        {QStringLiteral("user@server:~$ ls -la"), m_theme.foreground.toQColor()},
        {QStringLiteral("drwxr-xr-x  project"), colour(4)},
        {QStringLiteral("-rw-r--r--  README.md"), colour(2)},
    };
    int y = 12;
    for (const auto& [text, color] : lines) {
        painter.setPen(color);
        painter.drawText(QRect(12, y, width() - 24, line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line + 2;
    }
}

} // namespace vorel
