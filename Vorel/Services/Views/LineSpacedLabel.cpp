/*
 * Replaces QLabel's measuring and painting with one routine, layOut(), that places the lines
 * itself. Size hints, line positions and drawing go through it, so the height reported to the
 * parent layout matches what is painted at the same width.
 */
#include "Services/Views/LineSpacedLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace vorel {

LineSpacedLabel::LineSpacedLabel(const QString& text, int extraLineSpacing, QWidget* parent)
    : QLabel(text, parent)
    , m_extra(extraLineSpacing)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int LineSpacedLabel::layOut(int width, QPainter* painter, QList<int>* tops) const
{
    QTextOption option(Qt::AlignLeading);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QRect area = contentsRect();
    // A label narrower than its margins would give a zero or negative width.
    const qreal lineWidth = std::max(1, width);
    qreal y = 0;
    bool first = true;
    // QTextLayout doesn't break at a line feed, so each paragraph gets its own layout while y runs
    // on across them.
    for (const QString& paragraph : text().split(u'\n')) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            if (!first) y += m_extra;
            first = false;
            line.setPosition(QPointF(0, y));
            if (tops) tops->append(int(std::lround(y)));
            y += line.height();
        }
        layout.endLayout();
        if (painter) layout.draw(painter, area.topLeft());
    }
    return int(std::ceil(y));
}

QList<int> LineSpacedLabel::lineTops() const
{
    QList<int> tops;
    layOut(contentsRect().width(), nullptr, &tops);
    return tops;
}

int LineSpacedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // layOut() knows only the text area, so margins come off the width and are added to the
    // height.
    return layOut(width - margins.left() - margins.right(), nullptr, nullptr) + margins.top() + margins.bottom();
}

QSize LineSpacedLabel::sizeHint() const
{
    // The label's own choice of width; the height follows from it.
    const int width = QLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize LineSpacedLabel::minimumSizeHint() const
{
    const int width = QLabel::minimumSizeHint().width();
    return {width, heightForWidth(width)};
}

void LineSpacedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    layOut(contentsRect().width(), &painter, nullptr);
}

} // namespace vorel
