/*
 * Draws a thin vertical strip and turns left-button drags on it into new panel widths. A press
 * stores the start point, moves beyond a small threshold read the present width through one
 * callback and hand a clamped one to the other, and the release ends the drag. The strip keeps no
 * width of its own, so each step starts from the owner's latest value.
 */
#include "MainWindow/PanelResizeHandle.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vorel {

namespace {
// Smaller movements are clicks, not drags.
constexpr double minimumDrag = 10;
} // namespace

PanelResizeHandle::PanelResizeHandle(std::function<double()> width, std::function<void(double)> setWidth,
    double lowest, double highest, QWidget* parent)
    : QWidget(parent)
    , m_width(std::move(width))
    , m_setWidth(std::move(setWidth))
    , m_lowest(lowest)
    , m_highest(highest)
{
    setFixedWidth(6);
    setCursor(Qt::SizeHorCursor);
}

double PanelResizeHandle::draggedWidth(double current, double translation, double lowest, double highest)
{
    // Leftward movement is negative and widens the panel: 300 with a translation of -20 gives 320
    // within 200 to 500.
    return std::min(std::max(current - translation, lowest), highest);
}

void PanelResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(width() / 2, 0, width() / 2, height());
}

void PanelResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressAt = event->position();
    m_dragging = false;
}

void PanelResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt) return;
    // Measured in the strip's own coordinates, which move with the panel's
    // edge: each step applies only what the edge has not followed yet.
    const double translation = event->position().x() - m_pressAt->x();
    // Movement along either axis can start the drag; after that even one-pixel steps count.
    if (!m_dragging && std::abs(translation) < minimumDrag && std::abs(event->position().y() - m_pressAt->y()) < minimumDrag)
        return;
    m_dragging = true;
    m_setWidth(draggedWidth(m_width(), translation, m_lowest, m_highest));
}

void PanelResizeHandle::mouseReleaseEvent(QMouseEvent*)
{
    m_pressAt.reset();
    m_dragging = false;
}

} // namespace vorel
