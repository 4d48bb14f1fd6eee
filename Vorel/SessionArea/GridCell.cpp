/*
 * Shows one session as a framed cell with a tab-like header above a view lent through adopt. The
 * session's changed signal leads to refresh, which reads state, colour and title anew into the
 * header's widgets. Clicks on the header are caught by an event filter and passed on as signals,
 * so the cell changes neither the selection nor the session itself. The selection set from outside
 * shows in the border that paintEvent draws.
 */
#include "SessionArea/GridCell.h"

#include "SessionArea/SessionLook.h"
#include "SessionArea/TabChip.h"
#include "Sessions/TerminalSession.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace vorel {

GridCell::GridCell(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QFrame(parent)
    , m_session(std::move(session))
    , m_header(new QWidget(this))
    , m_dot(new QLabel(m_header))
    , m_bar(new QLabel(m_header))
    , m_title(new QLabel(m_header))
    , m_close(new QToolButton(m_header))
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("GridCell"));
    // The margin of 2 matches the widest border paintEvent draws, so the header and the view do
    // not cover it.
    m_column->setContentsMargins(2, 2, 2, 2);
    m_column->setSpacing(0);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    row->addWidget(m_dot);
    row->addWidget(m_bar);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_close);
    QFont caption = m_title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_title->setFont(caption);
    m_header->setAutoFillBackground(true);
    // The header is a plain QWidget, so its clicks are picked up by this filter instead of a
    // subclass.
    m_header->installEventFilter(this);
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close"));
    m_column->addWidget(m_header);
    connect(m_close, &QToolButton::clicked, this, &GridCell::closeRequested);
    connect(m_session.get(), &TerminalSession::changed, this, [this] { refresh(); });
    refresh();
}

void GridCell::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

// Reparenting makes the view a Qt child of the cell, so it has to be moved to another parent
// before the cell is destroyed if it is to live on. setParent also hides a widget, hence the show
// at the end.
void GridCell::adopt(QWidget* view)
{
    if (!view) return;
    view->setParent(this);
    m_column->addWidget(view, 1);
    view->show();
}

void GridCell::refresh()
{
    paintDot(*m_dot, SessionLook::stateColor(m_session->state()), 7);
    const TabColor label = SessionLook::effectiveColor(*m_session);
    m_bar->setVisible(label != TabColor::none);
    QPalette palette = m_header->palette();
    if (label != TabColor::none) {
        paintBar(*m_bar, SessionLook::color(label), 11);
        palette.setColor(QPalette::Window, SessionLook::withAlpha(SessionLook::color(label), 0.16));
    } else {
        // The base colour comes from the cell's palette, not the header's, which may still hold
        // the tint of an earlier label. The local variable hides palette(), hence this->.
        palette.setColor(QPalette::Window, SessionLook::withAlpha(this->palette().color(QPalette::Window), 0.85));
    }
    m_header->setPalette(palette);
    m_title->setText(m_session->displayTitle());
}

bool GridCell::eventFilter(QObject* watched, QEvent* event)
{
    // Presses on the dot, bar and title arrive here too, because a plain QLabel ignores them and
    // Qt hands them to the parent. The close button handles its own.
    if (watched == m_header) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Q_EMIT focusRequested();
            return true;
        }
        if (event->type() == QEvent::ContextMenu) {
            Q_EMIT menuRequested(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void GridCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double width = m_selected ? 2 : 1;
    const QColor stroke = m_selected ? palette().color(QPalette::Highlight) : SessionLook::withAlpha(Qt::gray, 0.25);
    QPainterPath path;
    // A pen is centred on its path, so the rectangle shrinks by half the width: at width 2 it
    // moves in by 1 and the stroke covers 0 to 2 instead of being cut off at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
    painter.setPen(QPen(stroke, width));
    painter.drawPath(path);
}

} // namespace vorel
