/*
 * Measures and paints the sidebar's items from the roles of ConnectionTreeModel, keeping no state
 * of its own. paint picks the group or the connection form by the item's kind, as sizeHint does
 * for the height. The paddings that sizeHint adds are the ones the paint methods take away again,
 * so a change to one needs the matching change in the other.
 */
#include "Sidebar/SidebarItemDelegate.h"

#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/OSIconTile.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace vorel {

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool group = index.data(ConnectionTreeModel::KindRole).toInt() == int(ConnectionTreeModel::ItemKind::group);
    const QFontMetrics metrics(option.font);
    // With a font height of 16 a header is 34 high. paintGroup leaves the upper 6 empty as a gap
    // to the item above, and the name is centred in the remaining 28.
    if (group) return {option.rect.width(), metrics.height() + 12 + 6};
    // With a font height of 16 a row is 43 high: two text lines, 1 between them, 8 of padding
    // inside the background and 2 around it. paintConnection takes off the 2 and the 8, which
    // leaves 33 for the text.
    return {option.rect.width(), 2 * metrics.height() + 1 + 8 + 2};
}

void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The painter is shared with the items drawn next, so the pen, font and render hint set below
    // must not outlast this item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(ConnectionTreeModel::KindRole).toInt() == int(ConnectionTreeModel::ItemKind::group))
        paintGroup(*painter, option, index);
    else
        paintConnection(*painter, option, index);
    painter->restore();
}

void SidebarItemDelegate::paintGroup(QPainter& painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const QRect line = option.rect.adjusted(8, 6, -8, 0);

    // The chevron: pointing down while expanded, right while collapsed.
    const bool collapsed = index.data(ConnectionTreeModel::CollapsedRole).toBool();
    // The chevron's points are offsets from this centre. As y grows downwards, the tip at (0, 2)
    // points down and the one at (2, 0) points right.
    const QPointF c(line.left() + 4, line.center().y());
    QPainterPath chevron;
    if (collapsed) {
        chevron.moveTo(c + QPointF(-1.5, -3.5));
        chevron.lineTo(c + QPointF(2, 0));
        chevron.lineTo(c + QPointF(-1.5, 3.5));
    } else {
        chevron.moveTo(c + QPointF(-3.5, -1.5));
        chevron.lineTo(c + QPointF(0, 2));
        chevron.lineTo(c + QPointF(3.5, -1.5));
    }
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    painter.setPen(QPen(secondary, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);

    QFont font = option.font;
    font.setPointSizeF(font.pointSizeF() * 0.82);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(secondary);
    const QRect text = line.adjusted(14, 0, 0, 0);
    // The name is put in upper case before it is elided, because capitals are usually wider and
    // the cut has to be measured on the text that is drawn. The metrics come from the reduced font
    // for the same reason.
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(index.data(ConnectionTreeModel::NameRole).toString().toUpper(),
                                                   Qt::ElideRight, text.width()));
}

void SidebarItemDelegate::paintConnection(QPainter& painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    const QPalette& palette = option.palette;
    const bool open = index.data(ConnectionTreeModel::SessionOpenRole).toBool();
    const bool active = index.data(ConnectionTreeModel::SessionActiveRole).toBool();
    const bool hovering = option.state & QStyle::State_MouseOver;
    // Inset by 1 above and below, so the backgrounds of neighbouring rows stay apart. Everything
    // else in the row is placed from this rect, not from option.rect.
    const QRect rect = option.rect.adjusted(0, 1, -2, -1);
    const QColor accent = palette.color(QPalette::Highlight);

    // The background goes first because the bar, tile and text lie on top of it. One tint applies
    // at most: active wins over open, and open over hovering.
    QPainterPath background;
    background.addRoundedRect(QRectF(rect), 6, 6);
    if (active)
        painter.fillPath(background, withAlpha(accent, 0.22));
    else if (open)
        painter.fillPath(background, withAlpha(accent, 0.1));
    else if (hovering)
        painter.fillPath(background, withAlpha(palette.color(QPalette::Text), 0.08));

    if (open) { // the session bar at the leading edge
        const qreal width = active ? 3.5 : 2.0;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(rect.left(), rect.top() + 3, width, rect.height() - 6), 2, 2);
        painter.fillPath(bar, withAlpha(accent, active ? 1.0 : 0.55));
    }

    const QRect tile(rect.left() + 8, rect.center().y() - OSIconTile::size / 2, OSIconTile::size, OSIconTile::size);
    const QVariant tint = index.data(ConnectionTreeModel::TintRole);
    OSIconTile::paint(painter, tile, index.data(ConnectionTreeModel::OSKeyRole).toString(),
                      tint.isValid() ? std::optional<QColor>(tint.value<QColor>()) : std::nullopt,
                      index.data(ConnectionTreeModel::CustomIconRole).value<QImage>());

    // SSH rows carry the file browser's button, brighter while the row is hovered.
    int textRight = rect.right() - 8;
    if (index.data(ConnectionTreeModel::ProtoRole).toInt() == int(ConnectionProtocol::ssh)) {
        // An option may come without a widget; the application's style then supplies the icon.
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        const QIcon folder = style->standardIcon(QStyle::SP_DirIcon);
        const QRect button = filesButtonRect(rect);
        painter.setOpacity(hovering ? 1.0 : 0.55);
        folder.paint(&painter, button, Qt::AlignCenter);
        // Full opacity has to return before the text, which would otherwise be drawn as faint as
        // the button.
        painter.setOpacity(1.0);
        // The text stops 8 before the button. With rect.right() at 197 the button starts at 173
        // and textRight is 165; a row without the button would have 189.
        textRight = button.left() - 8;
    }
    const QRect textArea(tile.right() + 9, rect.top() + 4, textRight - tile.right() - 9, rect.height() - 8);
    QFont titleFont = option.font;
    titleFont.setWeight(active ? QFont::DemiBold : QFont::Normal);
    QFont captionFont = option.font;
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics captionMetrics(captionFont);
    // Both lines are centred as one block: with heights of 16 and 14 the block is 31 high, so the
    // title starts 15 above the centre.
    const int top = textArea.center().y() - (titleMetrics.height() + 1 + captionMetrics.height()) / 2;

    painter.setFont(titleFont);
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(QRect(textArea.left(), top, textArea.width(), titleMetrics.height()), Qt::AlignLeft,
                     titleMetrics.elidedText(index.data(ConnectionTreeModel::TitleRole).toString(), Qt::ElideRight,
                                             textArea.width()));
    painter.setFont(captionFont);
    painter.setPen(palette.color(QPalette::PlaceholderText));
    painter.drawText(QRect(textArea.left(), top + titleMetrics.height() + 1, textArea.width(), captionMetrics.height()),
                     Qt::AlignLeft,
                     captionMetrics.elidedText(index.data(ConnectionTreeModel::EndpointRole).toString(),
                                               Qt::ElideRight, textArea.width()));
}

QRect SidebarItemDelegate::filesButtonRect(const QRect& row)
{
    return QRect(row.right() - 8 - 16, row.center().y() - 8, 16, 16);
}

} // namespace vorel
