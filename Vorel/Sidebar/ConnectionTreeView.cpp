/*
 * Turns mouse input on the sidebar tree into signals and drags, and keeps the expanded groups in
 * step with the model. A press remembers the item under the cursor, and the release or drag that
 * follows reads it to decide what the gesture was. A click on a header changes no expansion here:
 * it emits the group's path, and the view applies the model's collapsed state again when the model
 * announces a rebuild.
 */
#include "Sidebar/ConnectionTreeView.h"

#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/SidebarItemDelegate.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMouseEvent>

#include <functional>

namespace vorel {

ConnectionTreeView::ConnectionTreeView(ConnectionTreeModel* model, QWidget* parent)
    : QTreeView(parent)
    , m_model(model)
{
    setModel(model);
    setItemDelegate(new SidebarItemDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    // Together with the next line this turns off the view's own expanding by mouse and keyboard.
    // setExpanded() still works from code, so applyExpansion() keeps control of the state.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(12);
    setUniformRowHeights(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setFrameShape(QFrame::NoFrame);
    setToolTipDuration(-1);
    connect(model, &ConnectionTreeModel::treeRebuilt, this, &ConnectionTreeView::applyExpansion);
    // The model may have been filled before the signal was connected, so the first pass runs by
    // hand.
    applyExpansion();
}

void ConnectionTreeView::applyExpansion()
{
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            if (!m_model->isGroup(index)) continue;
            // A group without data for this role converts to false and is therefore expanded.
            setExpanded(index, !index.data(ConnectionTreeModel::CollapsedRole).toBool());
            // Subgroups are visited under a collapsed parent too, so their state is already right
            // when the parent opens.
            walk(index);
        }
    };
    walk({});
}

void ConnectionTreeView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Each press overwrites both members, so nothing is left over from an earlier gesture. They
    // are persistent indexes and follow their rows if the model changes before the button comes
    // up.
    m_pressedGroup = event->button() == Qt::LeftButton && m_model->isGroup(index) ? index : QModelIndex();
    m_dragSource = event->button() == Qt::LeftButton ? index : QModelIndex();
    QTreeView::mousePressEvent(event);
}

void ConnectionTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click needs the button to come up over the header it went down on; sliding off to another
    // row cancels it.
    const bool click = event->button() == Qt::LeftButton && m_pressedGroup.isValid() && index == m_pressedGroup;
    m_pressedGroup = QModelIndex();
    QTreeView::mouseReleaseEvent(event);
    if (click) Q_EMIT groupClicked(index.data(ConnectionTreeModel::PathRole).toString());
    if (event->button() == Qt::LeftButton && index.data(ConnectionTreeModel::ProtoRole).toInt() == int(ConnectionProtocol::ssh) &&
        SidebarItemDelegate::filesButtonRect(visualRect(index)).contains(event->position().toPoint())) {
        if (const auto connection = m_model->connectionAt(index)) Q_EMIT filesButtonClicked(connection->id);
    }
}

void ConnectionTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        if (const auto connection = m_model->connectionAt(index)) {
            Q_EMIT connectionDoubleClicked(connection->id);
            return;
        }
        // A quick pair arrives as press, release, double-click, release. The first release has
        // cleared m_pressedGroup and a double-click does not set it, so the last release emits no
        // groupClicked and two clicks give two signals.
        if (m_model->isGroup(index)) { // the second click of a quick pair toggles again, as two clicks would
            Q_EMIT groupClicked(index.data(ConnectionTreeModel::PathRole).toString());
            return;
        }
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void ConnectionTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    Q_EMIT contextMenuRequestedAt(indexAt(event->pos()), event->globalPos());
}

void ConnectionTreeView::startDrag(Qt::DropActions supportedActions)
{
    // The drop does the moving through the store; nothing is removed here
    // afterwards, unlike the view's own drag.
    const QModelIndex source = m_dragSource;
    m_pressedGroup = QModelIndex(); // a drag is no click
    if (!source.isValid()) return;
    QMimeData* data = m_model->mimeData({source});
    if (!data) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    drag->exec(supportedActions, Qt::MoveAction);
}

} // namespace vorel
