#pragma once

#include "FileManager/Views/CommanderEntry.h"
#include "FileManager/Views/CommanderSort.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

namespace vorel {

// The rows of one file table in display order: the entries as they came,
// sorted by the chosen column.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        QString identifier;
        QString title;
        int width;
        int minimum;
    };
    // Name, Size, Kind, Modified, and Permissions when asked for.
    static QList<Column> columnsFor(bool showPerms);

    explicit FileTableModel(bool showPerms, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // False when the entries are those shown already (nothing reloads).
    bool setEntries(const QList<CommanderEntry>& entries);
    void setSort(const CommanderSort& sort);
    const CommanderSort& sort() const { return sort_; }

    const QList<Column>& columns() const { return columns_; }
    const QList<CommanderEntry>& sorted() const { return sorted_; }
    const CommanderEntry* entry(int row) const;
    int rowOf(const QString& id) const;

private:
    QString cellText(const CommanderEntry& entry, const QString& column) const;

    QList<Column> columns_;
    QList<CommanderEntry> raw_;
    QList<CommanderEntry> sorted_;
    CommanderSort sort_{QStringLiteral("name"), true};
};

} // namespace vorel
