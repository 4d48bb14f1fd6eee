#pragma once

#include "FileManager/Views/CommanderEntry.h"

#include <QList>
#include <QString>

namespace vorel {

// The order of a file table: folders above files in either direction, then
// by the column's key; equal sizes, dates, kinds and permission texts fall
// back to the names from A to Z. Rows that compare equal keep their order.
class CommanderSort {
public:
    CommanderSort(QString key, bool ascending);

    bool before(const CommanderEntry& a, const CommanderEntry& b) const;
    // A stable sort of `rows`.
    QList<CommanderEntry> sorted(QList<CommanderEntry> rows) const;

    const QString& key() const { return key_; }
    bool ascending() const { return ascending_; }

private:
    bool namesBefore(const CommanderEntry& a, const CommanderEntry& b) const;

    QString key_;
    bool ascending_;
};

} // namespace vorel
