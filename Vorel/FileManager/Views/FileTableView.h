#pragma once

#include "FileManager/Views/CommanderEntry.h"

#include <QSet>
#include <QStringList>
#include <QTableView>

#include <memory>

class QMenu;
class QMimeData;

namespace vorel {

class FileTableModel;

// The list of files of one pane: sortable, resizable, movable and hideable
// columns remembered under the pane's name, multiple selection, the file
// table's keys, row menus, and dragging rows in and out. It knows nothing of
// SFTP: the pane hands it rows, the selection and the callbacks.
class FileTableView : public QTableView {
    Q_OBJECT
public:
    FileTableView(bool showPerms, QString autosaveName, bool initialFocus, QWidget* parent = nullptr);
    ~FileTableView() override;

    // The identity that this table's drags carry and its drops accept.
    void setSourceIdentity(const QString& identity) { identity_ = identity; }
    void setActions(CommanderTableActions actions) { actions_ = std::move(actions); }
    // New rows and the wanted selection; nothing reloads when the rows are
    // those shown, and setting the selection never reports it back.
    void apply(const QList<CommanderEntry>& entries, const QSet<QString>& selectedIDs);

    // The ids of the selected rows, top to bottom.
    QStringList selectedEntryIDs() const;
    const QList<CommanderEntry>& shownEntries() const;
    FileTableModel* tableModel() const { return model_; }

    // What a drop of this data does (also for drags that cannot finish
    // offscreen); false when it is refused.
    bool acceptDrop(const QMimeData& data);
    // The data a drag of these rows carries.
    std::unique_ptr<QMimeData> dragData(const QStringList& ids) const;
    // The header's menu of columns, as it opens.
    std::unique_ptr<QMenu> columnMenu();
    // The row menu for a right click at a row (selecting it first when it
    // is outside the selection); null below the rows.
    std::unique_ptr<QMenu> menuForRow(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void selectRows(const QSet<int>& rows);
    QSet<int> selectedRowSet() const;
    void sortChanged(int section, Qt::SortOrder order);
    void openCurrentRow();
    void saveColumns() const;
    void restoreColumns();

    FileTableModel* model_;
    QString autosaveName_;
    QString identity_;
    CommanderTableActions actions_;
    bool wantsInitialFocus_;
    bool suppressSelectionCallback_ = false;
};

} // namespace vorel
