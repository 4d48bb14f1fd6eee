/*
 * Draws one session as a rounded tab and reports clicks on it as signals. The session's changed
 * signal leads to refresh, which reads the values anew into the child widgets and asks for a
 * repaint. paintEvent then works out the background from the session's colour and the selection.
 * The two free functions that paint the dot and the bar take any label, so other headers can look
 * the same.
 */
#include "SessionArea/TabChip.h"

#include "SessionArea/SessionLook.h"
#include "Sessions/TerminalSession.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace vorel {

// The radius is a whole number: size 7 gives 3. The colour is also kept in a property, so it can
// be read back without parsing the style sheet.
void paintDot(QLabel& dot, const QColor& color, int size)
{
    dot.setFixedSize(size, size);
    // HexArgb keeps the alpha value, which the plain name of a colour would drop.
    dot.setStyleSheet(QStringLiteral("background-color: %1; border-radius: %2px;")
                          .arg(color.name(QColor::HexArgb))
                          .arg(size / 2));
    dot.setProperty("fillColor", color);
}

void paintBar(QLabel& bar, const QColor& color, int height)
{
    bar.setFixedSize(3, height);
    bar.setStyleSheet(QStringLiteral("background-color: %1; border-radius: 1px;").arg(color.name(QColor::HexArgb)));
    bar.setProperty("fillColor", color);
}

TabChip::TabChip(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QFrame(parent)
    , m_session(std::move(session))
    , m_dot(new QLabel(this))
    , m_bar(new QLabel(this))
    , m_title(new QLabel(this))
    , m_tunnels(new QLabel(QStringLiteral("⇄"), this))
    , m_latency(new QLabel(this))
    , m_close(new QToolButton(this))
{
    setObjectName(QStringLiteral("TabChip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    row->addWidget(m_dot);
    row->addWidget(m_bar);
    row->addWidget(m_title);
    row->addWidget(m_tunnels);
    row->addWidget(m_latency);
    row->addWidget(m_close);
    QFont bold = m_tunnels->font();
    bold.setPointSizeF(8);
    bold.setBold(true);
    m_tunnels->setFont(bold);
    m_tunnels->setStyleSheet(QStringLiteral("color: #007aff;"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(9);
    m_latency->setFont(mono);
    m_latency->setToolTip(tr("Latency to server"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close"));
    connect(m_close, &QToolButton::clicked, this, &TabChip::closeRequested);
    // Passing the chip as context ends the connection when the chip is destroyed. The shared
    // pointer keeps the session alive as long as the chip.
    connect(m_session.get(), &TerminalSession::changed, this, [this] { refresh(); });
    refresh();
}

void TabChip::setSelected(bool selected)
{
    // Only a real change causes a repaint.
    if (m_selected == selected) return;
    m_selected = selected;
    update();
}

QColor TabChip::backgroundColor() const
{
    const TabColor label = SessionLook::effectiveColor(*m_session);
    if (label != TabColor::none) return SessionLook::withAlpha(SessionLook::color(label), m_selected ? 0.28 : 0.14);
    return m_selected ? SessionLook::withAlpha(palette().color(QPalette::Highlight), 0.18)
                      : SessionLook::withAlpha(QColor(Qt::gray), 0.12);
}

void TabChip::refresh()
{
    paintDot(*m_dot, SessionLook::stateColor(m_session->state()), 7);
    const TabColor label = SessionLook::effectiveColor(*m_session);
    // A hidden widget takes no room in the layout, so a chip without a label has no gap before its
    // title.
    m_bar->setVisible(label != TabColor::none);
    if (label != TabColor::none) paintBar(*m_bar, SessionLook::color(label), 13);
    m_title->setText(m_session->displayTitle());
    const int tunnels = m_session->activeTunnels();
    m_tunnels->setVisible(tunnels >= 1);
    // The count passed to tr replaces %n and lets a translation pick the right plural form.
    m_tunnels->setToolTip(tr("%n active tunnel(s)", nullptr, tunnels));
    // No measured latency hides the label; a latency of 120 shows "120ms" in yellow.
    if (const auto latency = m_session->latencyMs()) {
        m_latency->setText(tr("%1ms").arg(*latency));
        m_latency->setStyleSheet(QStringLiteral("color: %1;").arg(SessionLook::latencyColor(*latency).name()));
        m_latency->setProperty("fillColor", SessionLook::latencyColor(*latency));
        m_latency->show();
    } else {
        m_latency->hide();
    }
    // The labels repaint themselves, but the background is drawn by the chip and may depend on a
    // label colour that has just changed.
    update();
}

// Selecting happens on the press, not the release. Other buttons go to the base class, and the
// context menu has its own event below.
void TabChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        Q_EMIT selectRequested();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void TabChip::contextMenuEvent(QContextMenuEvent* event)
{
    Q_EMIT menuRequested(event->globalPos());
    event->accept();
}

void TabChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape is filled without an outline, so it can use the full rectangle with no inset for a
    // pen.
    path.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(path, backgroundColor());
}

} // namespace vorel
