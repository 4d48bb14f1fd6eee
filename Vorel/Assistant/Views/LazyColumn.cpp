/*
 * Lays out a long column of rows while keeping widgets just for those near the visible part of a
 * scroll area. Every row has a height, estimated by the source until its widget has been measured,
 * and m_tops holds the running positions, so the column has a full height without its widgets.
 * Scrolling calls fill() directly, while changed rows, moves and resizes go through
 * scheduleFill(). fill() drops far rows, makes near ones and, when a real height differs from the
 * estimate, places the rows again and schedules another pass.
 */
#include "Assistant/Views/LazyColumn.h"

#include <QEvent>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace vorel {

namespace {

// At least 1 pixel, so each row takes up some height and the tops keep rising.
int measure(QWidget* widget, int width)
{
    if (widget->hasHeightForWidth()) return std::max(1, widget->heightForWidth(width));
    return std::max(1, widget->sizeHint().height());
}

} // namespace

LazyColumn::LazyColumn(const Source& source, QScrollArea& scrollArea, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
    , m_scrollArea(&scrollArea)
    , m_spacing(spacing)
{
    // Fixed in height: the column should get exactly the total that sizeHint() reports.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(scrollArea.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill(); });
    scrollArea.viewport()->installEventFilter(this);
    m_width = std::max(1, width());
    rowsChanged(0);
}

// Rows from first on lose their widgets and heights and are estimated anew, while earlier rows
// keep theirs. The caller must pass the first row that differs, and no index beyond the new count
// when rows were removed.
void LazyColumn::rowsChanged(int first)
{
    first = std::clamp(first, 0, int(m_rows.size()));
    for (std::size_t i = first; i < m_rows.size(); ++i) drop(m_rows[i]);
    m_rows.resize(std::max(0, m_source.rowCount()));
    for (std::size_t i = first; i < m_rows.size(); ++i) m_rows[i] = Row{};
    estimateFrom(first);
    placeFrom(first);
    updateGeometry();
    scheduleFill();
}

QList<QWidget*> LazyColumn::madeRows() const
{
    QList<QWidget*> made;
    for (const Row& row : m_rows)
        if (row.widget) made << row.widget;
    return made;
}

QSize LazyColumn::sizeHint() const
{
    return {0, totalHeight()};
}

QSize LazyColumn::minimumSizeHint() const
{
    return sizeHint();
}

int LazyColumn::totalHeight() const
{
    return m_tops.empty() ? 0 : m_tops.back();
}

// A row without a widget that was measured at this width keeps that height, so dropping it doesn't
// shift the rows below.
void LazyColumn::estimateFrom(int first)
{
    for (std::size_t i = first; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (row.widget)
            row.height = measure(row.widget, m_width);
        else if (!row.measured)
            row.height = std::max(1, m_source.estimatedHeight(int(i), m_width));
    }
}

// m_tops has one entry more than there are rows, and the last is the total height. Heights 20, 30
// and 10 with spacing 4 give 0, 24, 58 and 68, as no spacing follows the last row.
void LazyColumn::placeFrom(int first)
{
    const std::size_t count = m_rows.size();
    m_tops.resize(count + 1);
    if (first == 0) m_tops[0] = 0;
    for (std::size_t i = first; i < count; ++i) {
        m_tops[i + 1] = m_tops[i] + m_rows[i].height + (i + 1 < count ? m_spacing : 0);
        if (m_rows[i].widget) m_rows[i].widget->setGeometry(0, m_tops[i], m_width, m_rows[i].height);
    }
}

// The row that covers `y`, or the nearest one.
int LazyColumn::rowAt(int y) const
{
    // With tops 0, 24, 58 and total 68, y = 30 finds 58 as the first top above it and so gives row
    // 1. A y before the start gives row 0, one past the end the last row; -1 means there are no
    // rows.
    if (m_rows.empty()) return -1;
    const auto above = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return std::clamp(int(above - m_tops.begin()) - 1, 0, int(m_rows.size()) - 1);
}

void LazyColumn::resizeEvent(QResizeEvent*)
{
    if (width() != m_width) {
        m_width = std::max(1, width());
        // Heights measured at another width no longer hold.
        for (Row& row : m_rows) row.measured = false;
        estimateFrom(0);
        placeFrom(0);
        updateGeometry();
    }
    scheduleFill();
}

void LazyColumn::moveEvent(QMoveEvent*)
{
    // Scrolling moves the column inside the viewport, so another part of it may now be in view.
    scheduleFill();
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event)
{
    // A resized viewport shows more or less of the column even when the column itself keeps its
    // size.
    if (m_scrollArea && watched == m_scrollArea->viewport() && event->type() == QEvent::Resize) scheduleFill();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::scheduleFill()
{
    // Several requests before the event loop turns lead to one fill. The flag is cleared before
    // fill() runs, so that fill() can ask for another pass.
    if (std::exchange(m_fillPending, true)) return;
    QTimer::singleShot(0, this, [this] {
        m_fillPending = false;
        fill();
    });
}

void LazyColumn::drop(Row& row)
{
    if (!row.widget) return;
    // A row may be dropped from within its own button's click.
    row.widget->hide();
    // Deletion waits for the event loop, hence the hide() first. The row's height stays, so its
    // space in the column is kept.
    row.widget->deleteLater();
    row.widget = nullptr;
}

// Makes the rows within a screen's height of the view and lets go of those
// more than two screens away.
void LazyColumn::fill()
{
    // Making and placing rows can move the scroll bar, whose signal calls fill() directly;
    // m_filling stops that from re-entering the loops below.
    if (m_filling || !m_scrollArea || m_rows.empty()) return;
    QWidget* viewport = m_scrollArea->viewport();
    if (!viewport->isAncestorOf(this)) return;
    const QScopedValueRollback<bool> filling(m_filling, true);
    const int viewTop = mapFrom(viewport, QPoint(0, 0)).y();
    const int screen = std::max(1, viewport->height());
    // For a view 500 high at 2000, rows are made between 1500 and 3000 but kept between 1000 and
    // 3500. The gap keeps small scrolls from making and dropping the same rows over and over.
    const int keepTop = viewTop - 2 * screen;
    const int keepBottom = viewTop + 3 * screen;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].widget) continue;
        if (m_tops[i + 1] < keepTop || m_tops[i] > keepBottom) drop(m_rows[i]);
    }
    const int first = rowAt(viewTop - screen);
    const int last = rowAt(viewTop + 2 * screen);
    int changedFrom = -1;
    for (int i = first; i <= last && i >= 0; ++i) {
        Row& row = m_rows[i];
        if (row.widget) continue;
        row.widget = m_source.makeRow(i, this);
        const int height = measure(row.widget, m_width);
        // Uses the top known so far; if an earlier row turned out taller or shorter, placeFrom()
        // below corrects it.
        row.widget->setGeometry(0, m_tops[i], m_width, height);
        row.widget->show();
        row.measured = true;
        if (height != row.height) {
            row.height = height;
            // The loop runs downwards, so the first difference is the topmost one, and rows above
            // it needn't move.
            if (changedFrom < 0) changedFrom = i;
        }
    }
    if (changedFrom >= 0) {
        placeFrom(changedFrom);
        updateGeometry();
        scheduleFill(); // the rows moved: the band may hold others now
    }
}

} // namespace vorel
