/*
 * Orders the rows of a file table. sorted runs a stable sort with before as its test; before puts
 * folders first, then asks compareKey about the chosen column and lets the names settle a tie. The
 * direction is applied only to the column's own result, so neither the folder rule nor the
 * tie-break turns round in a descending sort.
 */
#include "FileManager/Views/CommanderSort.h"

#include <QCollator>

#include <algorithm>

namespace vorel {

namespace {

int compareLocalized(const QString& a, const QString& b)
{
    // Built once per thread and reused, since a sort calls this for a great many pairs.
    thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

// The primary comparison of one key: <0, 0 or >0; 0 leaves it to the names.
int compareKey(const QString& key, const CommanderEntry& a, const CommanderEntry& b)
{
    if (key == u"size") return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
    if (key == u"modified") {
        // A missing date is the most distant past.
        if (a.modified.has_value() != b.modified.has_value()) return a.modified ? 1 : -1;
        if (!a.modified) return 0;
        return *a.modified < *b.modified ? -1 : *b.modified < *a.modified ? 1 : 0;
    }
    if (key == u"kind") return a.kind == b.kind ? 0 : compareLocalized(a.kind, b.kind);
    if (key == u"perms") {
        const QString left = a.perms.value_or(QString());
        const QString right = b.perms.value_or(QString());
        return left == right ? 0 : left < right ? -1 : 1;
    }
    // The "name" key ends here, and so does a key that is not known.
    return compareLocalized(a.name, b.name);
}

} // namespace

CommanderSort::CommanderSort(QString key, bool ascending)
    : key_(key.isEmpty() ? QStringLiteral("name") : std::move(key))
    , ascending_(ascending)
{
}

bool CommanderSort::namesBefore(const CommanderEntry& a, const CommanderEntry& b) const
{
    return compareLocalized(a.name, b.name) < 0;
}

bool CommanderSort::before(const CommanderEntry& a, const CommanderEntry& b) const
{
    if (a.isDir != b.isDir) return a.isDir;
    const int primary = compareKey(key_, a, b);
    if (primary == 0) {
        // The name key has no further tie-break; the others fall back to A to Z.
        const bool byName = key_ != u"size" && key_ != u"modified" && key_ != u"kind" && key_ != u"perms";
        // Two equal names must give false both ways round, or std::stable_sort would have no valid
        // order. In a descending size sort, 10-byte files "b" and "a" still come out as "a", "b".
        return byName ? false : namesBefore(a, b);
    }
    return ascending_ ? primary < 0 : primary > 0;
}

QList<CommanderEntry> CommanderSort::sorted(QList<CommanderEntry> rows) const
{
    // `rows` is the function's own copy, so the caller's list keeps its order.
    std::stable_sort(rows.begin(), rows.end(), [this](const CommanderEntry& a, const CommanderEntry& b) {
        return before(a, b);
    });
    return rows;
}

} // namespace vorel
