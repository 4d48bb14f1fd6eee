#pragma once

#include <QTreeView>
#include <QUuid>

namespace vorel {

class ConnectionTreeModel;

// The list of the sidebar: group headers that collapse on a click, rows that
// open on a double-click, context menus, and drags between them. Which
// groups are expanded always follows the model's collapsed state.
class ConnectionTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ConnectionTreeView(ConnectionTreeModel* model, QWidget* parent = nullptr);

    ConnectionTreeModel* treeModel() const { return m_model; }
    // Expands and collapses the groups as the model says.
    void applyExpansion();

Q_SIGNALS:
    void groupClicked(const QString& path);
    void connectionDoubleClicked(const QUuid& id);
    // The file-browser button of an SSH row.
    void filesButtonClicked(const QUuid& id);
    // A secondary click on a group header, on a row, or on the empty area (invalid index).
    void contextMenuRequestedAt(const QModelIndex& index, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Headers draw their own chevrons.
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}

private:
    ConnectionTreeModel* m_model;
    QPersistentModelIndex m_pressedGroup;
    QPersistentModelIndex m_dragSource;
};

} // namespace vorel
