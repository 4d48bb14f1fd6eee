/*
 * Gives sidebar rows their shared count label and highlight, so different row types match.
 */
#include "Vault/Views/VaultSidebarRowLook.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace vorel {

QLabel* makeVaultRowCount(qsizetype count, QWidget* row)
{
    // The row becomes the label's parent and so its owner.
    auto* label = new QLabel(QString::number(count), row);
    label->setObjectName(QStringLiteral("count"));
    QFont caption = row->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setStyleHint(QFont::Monospace);
    label->setFont(caption);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void paintVaultRowHighlight(QWidget& row, double opacity)
{
    // Rows that are not selected pass 0, and no painter is opened for them.
    if (opacity <= 0) return;
    QColor fill = row.palette().color(QPalette::Highlight);
    fill.setAlphaF(float(opacity));
    QPainter painter(&row);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(row.rect()), 6, 6);
    painter.fillPath(shape, fill);
}

} // namespace vorel
