/*
 * Shows vault usage as a row of rounded chips, each with a symbol, a count and a label. The
 * summary creates its three chips once, and refresh() then only updates their counts and
 * visibility. Nothing here listens to the stores, so the owner must call refresh() when entries or
 * connections change.
 */
#include "Vault/Views/VaultUsageSummary.h"

#include "Vault/VaultUsage.h"
#include "Vault/Views/VaultSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

namespace vorel {

VaultUsageChip::VaultUsageChip(const QString& symbol, const QColor& tint, const QString& label,
                               std::function<void()> onClick, QWidget* parent)
    : QFrame(parent)
    , m_onClick(std::move(onClick))
{
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    setFont(caption);
    // The hand cursor appears only on chips that react to a click.
    if (m_onClick) setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    QPixmap pixmap = VaultSymbols::icon(symbol).pixmap(12, 12);
    // An invalid colour leaves the symbol as it was drawn. The painter ends with this block,
    // before the pixmap is handed to the label.
    if (tint.isValid()) {
        // The symbol takes the chip's tint.
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
    }
    icon->setPixmap(pixmap);
    row->addWidget(icon);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("count"));
    QFont digits = caption;
    digits.setWeight(QFont::DemiBold);
    digits.setStyleHint(QFont::Monospace);
    m_count->setFont(digits);
    row->addWidget(m_count);
    m_label = new QLabel(label, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_label);
    // Needs m_count to exist already, as it writes the label's text.
    setCount(0);
}

void VaultUsageChip::setCount(qsizetype count)
{
    m_countValue = count;
    m_count->setText(QString::number(count));
}

QString VaultUsageChip::label() const
{
    return m_label->text();
}

void VaultUsageChip::click()
{
    if (m_onClick) m_onClick();
}

void VaultUsageChip::mouseReleaseEvent(QMouseEvent* event)
{
    // The base handler still runs after the action, so the action must not delete the chip
    // directly.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
    QFrame::mouseReleaseEvent(event);
}

void VaultUsageChip::paintEvent(QPaintEvent* event)
{
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06f);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half the height as radius makes the ends round: a chip 24 pixels high gets a radius of 12.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, fill);
    // Ended before the base class paints, since a widget takes one active painter at a time.
    painter.end();
    QFrame::paintEvent(event);
}

VaultUsageSummary::VaultUsageSummary(std::function<void()> showNeedsRotation, std::function<void()> showUnused,
                                     QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // The empty action makes this chip display-only.
    m_inUse = new VaultUsageChip(QStringLiteral("link"), QColor(0x34, 0xa8, 0x53), tr("in use"), {}, this);
    m_rotation = new VaultUsageChip(QStringLiteral("clock.badge.exclamationmark"), QColor(0xe8, 0x87, 0x1e),
                                    tr("need rotation"), std::move(showNeedsRotation), this);
    m_neverUsed = new VaultUsageChip(QStringLiteral("questionmark.circle"), palette().color(QPalette::PlaceholderText),
                                     tr("never used"), std::move(showUnused), this);
    row->addWidget(m_inUse);
    row->addWidget(m_rotation);
    row->addWidget(m_neverUsed);
    row->addStretch(1);
}

void VaultUsageSummary::refresh(const QList<VaultItem>& items, const QList<SSHConnection>& connections)
{
    // A set, so an entry shared by several connections counts once.
    QSet<QUuid> referenced;
    for (const SSHConnection& connection : connections)
        for (const QUuid& id : vaultReferences(connection)) referenced.insert(id);
    qsizetype inUse = 0;
    // Counts entries, not references. If connections refer to A, B and X while the vault holds A,
    // B and C, the result is 2: X has no entry and C is not referenced.
    for (const VaultItem& item : items)
        if (referenced.contains(item.id)) ++inUse;
    m_inUse->setCount(inUse);
    m_rotation->setCount(vaultItemsNeedingRotation(items).size());
    // Hidden at 0 and shown again as soon as the count is at least 1.
    m_rotation->setVisible(m_rotation->count() >= 1);
    m_neverUsed->setCount(vaultItemsNotUsedAnywhere(items, connections).size());
    m_neverUsed->setVisible(m_neverUsed->count() >= 1);
}

} // namespace vorel
