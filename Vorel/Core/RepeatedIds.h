#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

namespace vorel {

// A record that arrived with an id an earlier record already had, and the
// new id it was given.
struct RenumberedRecord {
    QUuid original;
    QUuid renumbered;
    bool operator==(const RenumberedRecord&) const = default;
};

// A store's file may hold two records with one id (merged by hand, or by a
// sync tool); every change by id would then hit the first and lose the other.
// The first record, in list order, keeps the id; each later one gets a new
// random id. Nothing else of any record changes. `Record` has an `id`.
template <class Record>
QList<RenumberedRecord> renumberRepeatedIds(QList<Record>& records)
{
    QSet<QUuid> taken;
    for (const Record& record : records) taken.insert(record.id);
    if (taken.size() == records.size()) return {};
    QSet<QUuid> seen;
    QList<RenumberedRecord> renumbered;
    for (Record& record : records) {
        if (!seen.contains(record.id)) {
            seen.insert(record.id);
            continue;
        }
        QUuid fresh = QUuid::createUuid();
        while (taken.contains(fresh)) fresh = QUuid::createUuid();
        taken.insert(fresh);
        renumbered.append({record.id, fresh});
        record.id = fresh;
    }
    return renumbered;
}

} // namespace vorel
