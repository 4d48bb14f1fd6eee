/*
 * Lays out items left to right and starts a new line when the next one does not fit. Measuring and
 * placing share one routine, arrange, so the height that heightForWidth reports for a width is the
 * height setGeometry then fills. Both size queries walk the same item list that addItem and takeAt
 * change, and the destructor deletes what is still in it.
 */
#include "Vault/Views/WrappingRow.h"

#include <QWidget>

#include <algorithm>

namespace vorel {

WrappingRow::WrappingRow(int spacing, QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

WrappingRow::~WrappingRow()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrappingRow::addItem(QLayoutItem* item) { m_items.append(item); }

int WrappingRow::count() const { return int(m_items.size()); }

QLayoutItem* WrappingRow::itemAt(int index) const { return m_items.value(index); }

QLayoutItem* WrappingRow::takeAt(int index)
{
    // QList needs a valid index here, while layout code takes items until it gets null, as the
    // destructor's loop does.
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations WrappingRow::expandingDirections() const { return {}; }

bool WrappingRow::hasHeightForWidth() const { return true; }

// A height of 0 is enough because arrange does not read the height of its rectangle.
int WrappingRow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize WrappingRow::minimumSize() const
{
    // As narrow as its widest item: anything wider wraps.
    QSize size;
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize WrappingRow::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        // The gap is added before each shown item but the first: widths 40, 30 and 20 with spacing
        // 6 give 40 + 36 + 26 = 102.
        width += item->sizeHint().width() + (shown++ ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void WrappingRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrappingRow::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // Each line's items are centred on the line's height, so they are placed
    // once the line is complete.
    QList<QLayoutItem*> line;
    auto finishLine = [&] {
        if (place) {
            int left = area.x();
            for (QLayoutItem* item : line) {
                const QSize hint = item->sizeHint();
                // An item wider than the area is narrowed to it.
                const int width = std::min(hint.width(), area.width());
                item->setGeometry(QRect(QPoint(left, y + (lineHeight - hint.height()) / 2), QSize(width, hint.height())));
                left += width + spacing();
            }
        }
        line.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // right() is one less than the true edge, hence the + 1: in an area from 0 to 100, an item
        // at x 60 may be 40 wide but not 41. An item too wide for any line stays on an empty one,
        // so no blank line precedes it.
        if (!line.isEmpty() && x + hint.width() > area.right() + 1) {
            finishLine();
            // finishLine reads y and lineHeight, so they change after it has run.
            y += lineHeight + spacing();
            x = area.x();
            lineHeight = 0;
        }
        line.append(item);
        x += hint.width() + spacing();
        lineHeight = std::max(lineHeight, hint.height());
    }
    finishLine();
    const QMargins margins = contentsMargins();
    return y + lineHeight - rect.y() + margins.bottom();
}

} // namespace vorel
