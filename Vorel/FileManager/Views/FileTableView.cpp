/*
 * Shows one pane's file table and turns what the user does into calls on the callbacks in
 * actions_, which may be unset. apply brings in new rows and the wanted selection; FileTableModel
 * holds the rows and their order. A model reset loses the selection, so apply and sortChanged find
 * the rows again by id and select them through selectRows. While the code itself changes rows or
 * selection, suppressSelectionCallback_ is set, and onSelectionChanged hears only of other
 * changes. Column layout is saved under autosaveName_, and drags and drops go through
 * CommanderDrag with identity_.
 */
#include "FileManager/Views/FileTableView.h"

#include <algorithm>

#include "Core/UserDefaults.h"
#include "FileManager/Views/CommanderDrag.h"
#include "FileManager/Views/FileTableModel.h"
#include "MainWindow/AppShortcuts.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QLocale>
#include <QStyle>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>

namespace vorel {

namespace {
Q_LOGGING_CATEGORY(commanderLog, "vorel.commander")
} // namespace

FileTableView::FileTableView(bool showPerms, QString autosaveName, bool initialFocus, QWidget* parent)
    : QTableView(parent)
    , model_(new FileTableModel(showPerms, this))
    , autosaveName_(std::move(autosaveName))
    , wantsInitialFocus_(initialFocus)
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(24);
    setIconSize(QSize(16, 16));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Dragging copies; nothing in this view moves or removes rows.
    setDefaultDropAction(Qt::CopyAction);
    viewport()->setAcceptDrops(true);

    QHeaderView* header = horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    const auto& columns = model_->columns();
    header->setMinimumSectionSize(50);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    // A column starts at its set width, or wider where this desktop's font
    // needs more for its title (with the sort mark) or, for "Modified", for
    // a date of the widest digits in the user's locale: never cut at first.
    const QLocale locale;
    const QDateTime widest(QDate(2028, 12, 28), QTime(23, 58));
    const QString widestDate = locale.toString(widest.date(), QLocale::ShortFormat) + u' '
        + locale.toString(widest.time(), QLocale::ShortFormat);
    // With a focus margin of 2 this is 2 * (2 + 1) + 8 = 14 pixels.
    const int cellPadding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
    for (int i = 0; i < columns.size(); ++i) {
        // Size is set to 80; if its title needs 95 here, it starts at 95.
        int width = std::max(columns[i].width, header->sectionSizeHint(i));
        if (columns[i].identifier == u"modified")
            width = std::max(width, fontMetrics().horizontalAdvance(widestDate) + cellPadding);
        header->resizeSection(i, width);
    }
    // Comes after the default widths, so a stored layout replaces them, and before the connections
    // below, so restoring neither saves the layout again nor triggers a sort. The model already
    // starts sorted by name, ascending, which agrees with the sort mark.
    restoreColumns();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // exec blocks until the menu closes, and the temporary pointer keeps the menu alive that
        // long.
        columnMenu()->exec(horizontalHeader()->mapToGlobal(pos));
    });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &FileTableView::sortChanged);
    connect(header, &QHeaderView::sectionResized, this, [this] { saveColumns(); });
    connect(header, &QHeaderView::sectionMoved, this, [this] { saveColumns(); });
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!suppressSelectionCallback_ && actions_.onSelectionChanged) actions_.onSelectionChanged(selectedEntryIDs());
    });
}

FileTableView::~FileTableView() = default;

const QList<CommanderEntry>& FileTableView::shownEntries() const
{
    return model_->sorted();
}

void FileTableView::apply(const QList<CommanderEntry>& entries, const QSet<QString>& selectedIDs)
{
    // Whatever replacing the rows does to the selection is not the user's doing and must not be
    // reported as such.
    suppressSelectionCallback_ = true;
    model_->setEntries(entries);
    suppressSelectionCallback_ = false;
    QSet<int> wanted;
    for (int row = 0; row < model_->sorted().size(); ++row) {
        if (selectedIDs.contains(model_->sorted()[row].id)) wanted.insert(row);
    }
    // Ids that are no longer listed have dropped out by now. If the right rows are selected
    // already, the selection is left untouched.
    if (wanted != selectedRowSet()) selectRows(wanted);
}

QSet<int> FileTableView::selectedRowSet() const
{
    QSet<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.insert(index.row());
    return rows;
}

void FileTableView::selectRows(const QSet<int>& rows)
{
    suppressSelectionCallback_ = true;
    QItemSelection selection;
    // The range spans all the columns, because selectedRows counts a row only when it is selected
    // across its whole width.
    for (int row : rows) selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
    // An empty set of rows clears the selection.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    suppressSelectionCallback_ = false;
}

QStringList FileTableView::selectedEntryIDs() const
{
    QList<int> rows = selectedRowSet().values();
    // A set has no order of its own. Sorting gives the ids from top to bottom, and preview relies
    // on that when it takes the first.
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    for (int row : rows) {
        if (const CommanderEntry* entry = model_->entry(row)) ids.append(entry->id);
    }
    return ids;
}

void FileTableView::sortChanged(int section, Qt::SortOrder order)
{
    // Taken before the sort, since row numbers mean nothing afterwards: the file in row 0 may be
    // in the last row once the direction is turned.
    const QStringList kept = selectedEntryIDs();
    const auto& columns = model_->columns();
    // The header reports section -1 when it has no sort mark; that falls back to the name.
    const QString key = section >= 0 && section < columns.size() ? columns[section].identifier : QStringLiteral("name");
    suppressSelectionCallback_ = true;
    model_->setSort(CommanderSort(key, order == Qt::AscendingOrder));
    suppressSelectionCallback_ = false;
    QSet<int> rows;
    for (const QString& id : kept) {
        if (const int row = model_->rowOf(id); row >= 0) rows.insert(row);
    }
    selectRows(rows);
}

void FileTableView::openCurrentRow()
{
    // The row last selected, or else the one clicked.
    int row = selectionModel()->hasSelection() ? currentIndex().row() : -1;
    // The current row can be unselected while others are selected, for instance after a Ctrl+click
    // that takes it out of the selection. Then the last of the selected rows is opened. With no
    // selection the current row is used, and if there is none, entry returns null and nothing
    // happens.
    if (row < 0 || !selectionModel()->isRowSelected(row, {})) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        row = rows.isEmpty() ? currentIndex().row() : rows.last().row();
    }
    if (const CommanderEntry* entry = model_->entry(row); entry && actions_.onOpen) actions_.onOpen(*entry);
}

void FileTableView::keyPressEvent(QKeyEvent* event)
{
    // The table acts only on the keys of its own scope; every other key keeps
    // the table's own handling (moving the selection, type-to-select).
    using AppShortcuts::Id;
    const auto command = AppShortcuts::command(AppShortcuts::Scope::fileTable, event->keyCombination());
    if (!command) {
        QTableView::keyPressEvent(event);
        return;
    }
    // Accepted even when no callback is set, so that the key does not travel on to the parent
    // widget.
    event->accept();
    switch (*command) {
    case Id::fileGoTo:
        if (actions_.onGoTo) actions_.onGoTo();
        break;
    case Id::fileRefresh:
        if (actions_.onRefresh) actions_.onRefresh();
        break;
    case Id::fileOpen: openCurrentRow(); break;
    case Id::filePreview: {
        const QStringList ids = selectedEntryIDs();
        // Only the topmost selected entry is previewed.
        if (!ids.isEmpty() && actions_.onPreview) actions_.onPreview(ids.first());
        break;
    }
    case Id::fileDelete:
        // Called with an empty list when nothing is selected, unlike preview.
        if (actions_.onDelete) actions_.onDelete(selectedEntryIDs());
        break;
    case Id::fileGoUp:
        if (actions_.onGoUp) actions_.onGoUp();
        break;
    default: break;
    }
}

void FileTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Opens the row under the pointer, whatever is selected. Below the last row the index is
    // invalid, and -1 finds no entry.
    if (const CommanderEntry* entry = model_->entry(index.isValid() ? index.row() : -1); entry && actions_.onOpen)
        actions_.onOpen(*entry);
}

std::unique_ptr<QMenu> FileTableView::menuForRow(int row)
{
    const CommanderEntry* entry = model_->entry(row);
    if (!entry) return nullptr;
    // Copied because the selection change below calls onSelectionChanged; if that leads to apply,
    // the rows are replaced and `entry` no longer points to anything.
    const QString id = entry->id;
    // A right click inside a selection of several rows keeps it, so the menu can act on all of
    // them.
    if (!selectionModel()->isRowSelected(row, {})) {
        // A user's change of the selection: reported like a click.
        selectionModel()->select(model_->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    return actions_.menuForEntry ? actions_.menuForEntry(id) : nullptr;
}

void FileTableView::contextMenuEvent(QContextMenuEvent* event)
{
    // indexAt expects viewport coordinates, which differ from the widget's own by the height of
    // the header.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) return;
    if (std::unique_ptr<QMenu> menu = menuForRow(index.row())) menu->exec(event->globalPos());
}

std::unique_ptr<QMenu> FileTableView::columnMenu()
{
    auto menu = std::make_unique<QMenu>();
    QHeaderView* header = horizontalHeader();
    const auto& columns = model_->columns();
    // In the columns' current order; Name can never be hidden.
    for (int visual = 0; visual < header->count(); ++visual) {
        // With Modified dragged to second place, visual 1 gives logical 3, the index that both
        // `columns` and setSectionHidden use.
        const int logical = header->logicalIndex(visual);
        if (columns[logical].identifier == u"name") continue;
        QAction* action = menu->addAction(columns[logical].title);
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(logical));
        // Connected after setChecked, so building the menu does not toggle or save anything.
        connect(action, &QAction::toggled, this, [this, logical](bool shown) {
            horizontalHeader()->setSectionHidden(logical, !shown);
            saveColumns();
        });
    }
    return menu;
}

std::unique_ptr<QMimeData> FileTableView::dragData(const QStringList& ids) const
{
    return CommanderDrag::mimeData(ids, identity_);
}

void FileTableView::startDrag(Qt::DropActions)
{
    const QStringList ids = selectedEntryIDs();
    if (ids.isEmpty()) return;
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, hence the release.
    drag->setMimeData(dragData(ids).release());
    // Replaces the base class's drag, which removes the selected rows after a move. Copy is the
    // only action offered.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool FileTableView::acceptDrop(const QMimeData& data)
{
    qCInfo(commanderLog).noquote() << "Vorel commander drop: types=" + data.formats().join(u", ");
    const CommanderDrag::Drop drop = CommanderDrag::read(data, identity_);
    // Ids take precedence: a drop that carries both ids and URLs is handled once, by its ids. The
    // result is true even when the callback is unset.
    if (!drop.ids.isEmpty()) {
        if (actions_.onDropIDs) actions_.onDropIDs(drop.ids);
        return true;
    }
    if (!drop.urls.isEmpty()) {
        if (actions_.onDropURLs) actions_.onDropURLs(drop.urls);
        return true;
    }
    return false;
}

void FileTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepting here is what lets the move and drop events follow. It uses the same read as
    // acceptDrop, so the cursor promises only what a drop would take.
    if (event->mimeData() && !CommanderDrag::read(*event->mimeData(), identity_).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // The whole table is the target, never a row.
    if (event->mimeData() && !CommanderDrag::read(*event->mimeData(), identity_).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The base class is not called, so Qt does not try to insert the data into the model.
void FileTableView::dropEvent(QDropEvent* event)
{
    if (event->mimeData() && acceptDrop(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileTableView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    if (wantsInitialFocus_) {
        // Cleared first, so the focus is taken on the first show only and a later one leaves it
        // where it is.
        wantsInitialFocus_ = false;
        setFocus(Qt::OtherFocusReason);
    }
}

void FileTableView::saveColumns() const
{
    // The header's state covers order, widths, hidden columns and the sort mark. A table without
    // an autosave name keeps no layout.
    if (!autosaveName_.isEmpty()) UserDefaults::setValue(autosaveName_, horizontalHeader()->saveState());
}

void FileTableView::restoreColumns()
{
    if (autosaveName_.isEmpty()) return;
    if (const auto state = UserDefaults::storedData(autosaveName_)) horizontalHeader()->restoreState(*state);
    // Whatever was stored, the name column stays and every table starts sorted by name.
    horizontalHeader()->setSectionHidden(0, false);
    // The stored state brings back its old sort mark, which would disagree with the model's
    // starting order.
    horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
}

} // namespace vorel
