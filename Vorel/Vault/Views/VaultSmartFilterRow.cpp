/*
 * Lays out an icon, a title and a count in one line and paints a highlight behind them when
 * current. The current flag and the count are fixed at construction, so a change needs a new row.
 */
#include "Vault/Views/VaultSmartFilterRow.h"

#include "Vault/Views/VaultSidebarRowLook.h"
#include "Vault/Views/VaultSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace vorel {

VaultSmartFilterRow::VaultSmartFilterRow(const QString& symbol, const QColor& tint, const QString& title,
                                         qsizetype count, bool current, std::function<void()> onClick,
                                         QWidget* parent)
    : QFrame(parent)
    , m_count(count)
    , m_current(current)
    , m_onClick(std::move(onClick))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(18);
    icon->setAlignment(Qt::AlignCenter);
    QPixmap pixmap = VaultSymbols::icon(symbol).pixmap(14, 14);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's transparency and replaces its colour, so the fill tints the
    // shape and not the whole square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    // The painter must let go of the pixmap before the label copies it.
    painter.end();
    icon->setPixmap(pixmap);
    row->addWidget(icon);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addSpacing(4);
    row->addWidget(makeVaultRowCount(count, this));
}

QString VaultSmartFilterRow::title() const
{
    return m_title->text();
}

void VaultSmartFilterRow::click()
{
    if (m_onClick) m_onClick();
}

void VaultSmartFilterRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing the button outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        click();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void VaultSmartFilterRow::paintEvent(QPaintEvent* event)
{
    // Drawn in the row's own paint event, so the child labels appear on top of it.
    paintVaultRowHighlight(*this, m_current ? 0.18 : 0.0);
    QFrame::paintEvent(event);
}

} // namespace vorel
