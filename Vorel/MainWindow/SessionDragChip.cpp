/*
 * Shows a session's dot and title and turns a left press followed by enough movement into a drag
 * carrying the session's id. The press handler only records where it began; the move handler
 * decides when the drag starts. Title and colour are pushed in from outside through the setters.
 */
#include "MainWindow/SessionDragChip.h"

#include "SessionArea/TabChip.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>

namespace vorel {

SessionDragChip::SessionDragChip(const QUuid& sessionId, QWidget* parent)
    : QFrame(parent)
    , m_sessionId(sessionId)
{
    setObjectName(QStringLiteral("SessionDragChip"));
    setToolTip(tr("Drag onto the main window's tab bar to dock this session back"));
    setCursor(Qt::OpenHandCursor);
    // The id selector limits the tint and the rounded corners to the chip itself, so the labels
    // inside do not get plates of their own.
    setStyleSheet(QStringLiteral("#SessionDragChip { background: rgba(0,122,255,46); border-radius: 7px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    m_dot = new QLabel(this);
    row->addWidget(m_dot);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title);
    auto* hand = new QLabel(QStringLiteral("✥"), this);
    QFont small = hand->font();
    small.setPointSizeF(9);
    hand->setFont(small);
    hand->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(hand);
}

QString SessionDragChip::payload(const QUuid& sessionId)
{
    return sessionId.toString(QUuid::WithoutBraces).toUpper();
}

void SessionDragChip::setTitle(const QString& title)
{
    m_title->setText(title);
}

void SessionDragChip::setDotColor(const QColor& color)
{
    paintDot(*m_dot, color, 7);
}

void SessionDragChip::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position().toPoint();
    QFrame::mousePressEvent(event);
}

void SessionDragChip::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes, so 3 across and 4 down count as 7. Shorter movement is
    // ignored, which keeps a plain click from becoming a drag.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec(), which blocks until the drop; the release may never reach this widget,
    // and a later move must not start a second drag from the old press.
    m_pressed = false;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(payload(m_sessionId));
    drag->setMimeData(data);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

} // namespace vorel
