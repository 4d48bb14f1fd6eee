#pragma once

#include <QStyledItemDelegate>

namespace vorel {

// Draws the sidebar's items: group headers (chevron and upper-case name) and
// connection rows (OS tile, title, endpoint line, session marks).
class SidebarItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where an SSH row's file-browser button sits within the row.
    static QRect filesButtonRect(const QRect& row);

private:
    void paintGroup(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintConnection(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

} // namespace vorel
