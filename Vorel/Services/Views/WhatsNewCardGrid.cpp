/*
 * Lays cards out in equal columns and tells each one when it enters or leaves the visible area.
 * Adding a card, resizing the grid or a card's layout request leads to place(), which sets the
 * geometry and then calls updateOnScreen(). That works out the seen rectangle, and markOnScreen()
 * compares it with each cell's stored flag. heightForWidth() and place() share columnCount() and
 * rowHeights(), so the height asked for fits the placement.
 */
#include "Services/Views/WhatsNewCardGrid.h"

#include "Services/Views/WhatsNewCardView.h"

#include <QEvent>

#include <algorithm>

namespace vorel {

namespace {
int heightAt(const QWidget* card, int width)
{
    const int wanted = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    return std::max(wanted, card->minimumSizeHint().height());
}
} // namespace

WhatsNewCardGrid::WhatsNewCardGrid(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WhatsNewCardGrid::addCard(WhatsNewCardView* card)
{
    card->setParent(this);
    m_cells.push_back({card});
    // setParent() hides a widget, so the card has to be shown again.
    card->show();
    updateGeometry();
    place();
}

void WhatsNewCardGrid::setViewport(QWidget* viewport)
{
    // The old viewport must stop reporting here before it is replaced. The QPointer turns null if
    // the viewport is destroyed first.
    if (m_viewport) m_viewport->removeEventFilter(this);
    m_viewport = viewport;
    if (m_viewport) m_viewport->installEventFilter(this);
    updateOnScreen();
}

void WhatsNewCardGrid::updateOnScreen()
{
    QRect seen;
    if (isVisible()) {
        seen = rect();
        // In grid coordinates: scrolled down by 500 in a viewport 400 high, the seen part runs
        // from 500 to 900, and the margin widens it to 300 to 1100.
        if (m_viewport && m_viewport->isAncestorOf(this)) seen = QRect(mapFrom(m_viewport, QPoint(0, 0)), m_viewport->size());
        seen.adjust(0, -nearMargin, 0, nearMargin);
    }
    markOnScreen(seen);
}

void WhatsNewCardGrid::markOnScreen(const QRect& seen)
{
    for (Cell& cell : m_cells) {
        const bool onScreen = cell.card->geometry().intersects(seen);
        // Skipping unchanged cards makes appear() and disappear() alternate, however often
        // scrolling calls this.
        if (onScreen == cell.onScreen) continue;
        cell.onScreen = onScreen;
        if (onScreen) cell.card->appear();
        else cell.card->disappear();
    }
}

int WhatsNewCardGrid::columnCount(int width) const
{
    // n columns need n * 300 + (n - 1) * 18, so one spacing is added before dividing: 617 gives
    // 635 / 318 = 1 column, 618 gives 2. A narrower grid still has one.
    return std::max(1, (width + spacing) / (minimumColumn + spacing));
}

std::vector<int> WhatsNewCardGrid::rowHeights(int width) const
{
    const int columns = columnCount(width);
    const int cell = std::max(0, (width - spacing * (columns - 1)) / columns);
    // Rounds up, so five cards in two columns make (5 + 1) / 2 = 3 rows.
    std::vector<int> rows((m_cells.size() + columns - 1) / columns, 0);
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        rows[i / columns] = std::max(rows[i / columns], heightAt(m_cells[i].card, cell));
    return rows;
}

int WhatsNewCardGrid::heightForWidth(int width) const
{
    const std::vector<int> rows = rowHeights(width);
    int height = 0;
    for (const int row : rows) height += row;
    // An empty grid has no rows, and the lower bound keeps its gap count from becoming -1.
    return height + spacing * std::max(0, int(rows.size()) - 1);
}

QSize WhatsNewCardGrid::sizeHint() const
{
    return {minimumColumn, heightForWidth(minimumColumn)};
}

QSize WhatsNewCardGrid::minimumSizeHint() const
{
    return {minimumColumn, 0};
}

bool WhatsNewCardGrid::event(QEvent* event)
{
    // A card that changed its size (a picture arrived) asks here.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

bool WhatsNewCardGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A taller viewport shows more cards.
    if (watched == m_viewport && event->type() == QEvent::Resize) updateOnScreen();
    return QWidget::eventFilter(watched, event);
}

void WhatsNewCardGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateOnScreen();
}

void WhatsNewCardGrid::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // An empty rectangle meets no card, so those on screen are told to disappear.
    markOnScreen(QRect());
}

void WhatsNewCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void WhatsNewCardGrid::place()
{
    const int columns = columnCount(width());
    const int cell = std::max(0, (width() - spacing * (columns - 1)) / columns);
    const std::vector<int> rows = rowHeights(width());
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::size_t index = row * columns + column;
            if (index >= m_cells.size()) break;
            const int x = column * (cell + spacing);
            // Mirrored for right-to-left: at width 700 a cell is 341 wide, and the first column
            // moves from x 0 to 359.
            m_cells[index].card->setGeometry(rightToLeft ? width() - x - cell : x, y, cell, rows[row]);
        }
        y += rows[row] + spacing;
    }
    // Cards moved: some may have come into view or left it.
    updateOnScreen();
}

} // namespace vorel
