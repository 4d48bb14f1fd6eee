/*
 * Fits plain text into a limited number of lines by breaking it itself and handing QLabel the
 * finished lines. The whole text stays in m_full; setFullText() and resizeEvent() call refill(),
 * which runs layOut() for the current width and stores the joined result as the label's text.
 * sizeHint() and heightForWidth() also start from m_full, not from the shown lines, so the height
 * for a width does not depend on what is drawn at the moment.
 */
#include "Assistant/Views/ClampedLabel.h"

#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vorel {

// A maxLines of 0 or less counts as 1, so layOut() has a last line to cut.
ClampedLabel::ClampedLabel(int maxLines, QWidget* parent)
    : QLabel(parent)
    , m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    // layOut() has already broken the lines; wrapping by QLabel as well could add lines beyond the
    // limit.
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setFullText(const QString& text)
{
    m_full = text;
    refill();
    // The new text may need another height at the same width, so the parent layout has to ask
    // again.
    updateGeometry();
}

ClampedLabel::Lines ClampedLabel::layOut(int width) const
{
    Lines result;
    if (m_full.isEmpty()) return result;
    // A line break in the text starts a new line; the layout takes only the
    // Unicode line separator for that.
    QString text = m_full;
    // The pair goes first: replaced singly, "\r\n" would give two separators and so an empty line.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator).replace(QLatin1Char('\r'), QChar::LineSeparator);
    // No room to lay anything out. heightForWidth() also gets here when the margins use up the
    // width.
    if (width <= 0) {
        result.lines << fontMetrics().elidedText(text, Qt::ElideRight, 0);
        result.clamped = true;
        return result;
    }
    QTextLayout layout(text, font(), this); // measured as the label draws, on its screen
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int count = 0; count < m_maxLines; ++count) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const qsizetype start = line.textStart();
        const qsizetype end = start + line.textLength();
        const bool last = count == m_maxLines - 1;
        // With two lines allowed and 30 characters, a second line covering 12 to 24 leaves 6 over,
        // so everything from 12 on is elided to the width.
        if (last && end < text.size()) {
            // Whatever is left goes on the last line, cut with "…".
            QString rest = text.mid(start);
            // Later line breaks become spaces, or the cut line would itself break and exceed the
            // limit.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            result.lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            result.clamped = true;
            break;
        }
        // The range can include the separator that ended the line; left in, it would add a second
        // break when refill() joins the lines.
        QString piece = text.mid(start, end - start);
        while (!piece.isEmpty() && (piece.back() == QChar::LineSeparator || piece.back().isSpace())) piece.chop(1);
        result.lines << piece;
    }
    layout.endLayout();
    return result;
}

void ClampedLabel::refill()
{
    const Lines fitted = layOut(contentsRect().width());
    m_clamped = fitted.clamped;
    const QString shown = fitted.lines.join(QLatin1Char('\n'));
    // Resizes that leave the line breaks as they were don't set the text again.
    if (shown != text()) setText(shown);
}

QSize ClampedLabel::sizeHint() const
{
    // As wide as the longest line of the text, left unbroken (rounded up, as
    // the layout measures in fractions of a pixel).
    int widest = 0;
    // The extra pixel keeps the longest line from wrapping at its own width: 41.2 gives 43.
    for (const QString& line : QString(m_full).replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n')))
        widest = std::max(widest, int(std::ceil(QFontMetricsF(font(), this).horizontalAdvance(line))) + 1);
    const QMargins margins = contentsMargins();
    const int width = widest + margins.left() + margins.right() + 2 * margin();
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Three ellipses wide and one line high, so a layout can squeeze the label far below
    // sizeHint().
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3 + margins.left() + margins.right() + 2 * margin(),
            fontMetrics().height() + margins.top() + margins.bottom() + 2 * margin()};
}

int ClampedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right() - 2 * margin();
    // An empty text still takes the height of one line.
    const QStringList lines = layOut(inner).lines;
    // Measured as the label draws it.
    const int drawn = lines.isEmpty() ? fontMetrics().height()
                                      : fontMetrics().boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop,
                                                                   lines.join(QLatin1Char('\n'))).height();
    return drawn + margins.top() + margins.bottom() + 2 * margin();
}

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refill();
}

} // namespace vorel
