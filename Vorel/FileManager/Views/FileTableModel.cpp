/*
 * Serves the rows of a file table to Qt's views. setEntries stores the listing in raw_ as it came,
 * and sorted_ is rebuilt from it there and in setSort; what the view sees is read from sorted_.
 * Both rebuilds are model resets, which drop the view's selection and make row numbers and entry
 * pointers stale, so a caller that wants to keep rows must remember their ids and look them up
 * again with rowOf.
 */
#include "FileManager/Views/FileTableModel.h"

#include "FileManager/Views/CommanderRows.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <QPalette>
#include <QStyle>

namespace vorel {

namespace {

QIcon iconFor(const QString& systemName)
{
    const QStyle* style = QApplication::style();
    if (systemName == u"folder.fill") return style->standardIcon(QStyle::SP_DirIcon);
    if (systemName == u"arrow.up.forward.square") return style->standardIcon(QStyle::SP_FileLinkIcon);
    return style->standardIcon(QStyle::SP_FileIcon);
}

} // namespace

QList<FileTableModel::Column> FileTableModel::columnsFor(bool showPerms)
{
    // Name must stay first: FileTableView addresses it as section 0 when it shows the column and
    // sets the sort mark.
    QList<Column> columns{{QStringLiteral("name"), tr("Name"), 260, 120},
                          {QStringLiteral("size"), tr("Size"), 80, 50},
                          {QStringLiteral("kind"), tr("Kind"), 90, 50},
                          {QStringLiteral("modified"), tr("Modified"), 150, 90}};
    if (showPerms) columns.append({QStringLiteral("perms"), tr("Permissions"), 100, 70});
    return columns;
}

FileTableModel::FileTableModel(bool showPerms, QObject* parent)
    : QAbstractTableModel(parent)
    , columns_(columnsFor(showPerms))
{
}

int FileTableModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(sorted_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

const CommanderEntry* FileTableModel::entry(int row) const
{
    // The pointer leads into sorted_ and holds only until the next setEntries or setSort.
    return row >= 0 && row < sorted_.size() ? &sorted_[row] : nullptr;
}

int FileTableModel::rowOf(const QString& id) const
{
    for (int row = 0; row < sorted_.size(); ++row) {
        if (sorted_[row].id == id) return row;
    }
    return -1;
}

QString FileTableModel::cellText(const CommanderEntry& entry, const QString& column) const
{
    // Only the shown text is changed; the entry keeps the real name.
    if (column == u"name") return CommanderRows::oneLine(entry.name);
    // A folder's size is the marker -1, so a dash stands in for it.
    if (column == u"size") return entry.isDir ? QString(QChar(0x2014)) : CommanderRows::sizeText(entry.size);
    if (column == u"kind") return entry.kind;
    if (column == u"modified") {
        if (!entry.modified) return {};
        const QLocale locale;
        return locale.toString(entry.modified->date(), QLocale::ShortFormat) + u' ' +
               locale.toString(entry.modified->time(), QLocale::ShortFormat);
    }
    return entry.perms.value_or(QString());
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const
{
    const CommanderEntry* row = entry(index.row());
    if (!row || index.column() < 0 || index.column() >= columns_.size()) return {};
    const QString& column = columns_[index.column()].identifier;
    switch (role) {
    case Qt::DisplayRole: return cellText(*row, column);
    case Qt::DecorationRole: return column == u"name" ? QVariant(iconFor(row->iconSystemName)) : QVariant();
    case Qt::TextAlignmentRole:
        return int((column == u"name" || column == u"kind" ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    case Qt::FontRole:
        // Equal character widths keep the permission letters lined up from row to row.
        if (column == u"perms") return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::ForegroundRole:
        if (column != u"name") return QApplication::palette().color(QPalette::PlaceholderText);
        return {};
    default: return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns_.size())
        return {};
    return columns_[section].title;
}

bool FileTableModel::setEntries(const QList<CommanderEntry>& entries)
{
    // Compared with raw_, not sorted_, because the new list arrives unsorted. The same rows in
    // another order count as a change.
    if (entries == raw_) return false;
    beginResetModel();
    raw_ = entries;
    sorted_ = sort_.sorted(raw_);
    endResetModel();
    return true;
}

void FileTableModel::setSort(const CommanderSort& sort)
{
    beginResetModel();
    sort_ = sort;
    // Sorting starts from raw_ again, so rows that tie fall back to the order of the listing and
    // not to that of the previous sort.
    sorted_ = sort_.sorted(raw_);
    endResetModel();
}

} // namespace vorel
