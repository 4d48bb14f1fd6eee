// The group tree of ConnectionStore: custom groups in groups.json, the
// collapsed set in the user defaults, and the operations on group paths.
#include "Core/ConnectionStore.h"

#include "Core/DataDirectory.h"
#include "Core/GroupPath.h"
#include "Core/Log.h"
#include "Core/StoreFile.h"
#include "Core/UserDefaults.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace vorel {

namespace {

const QString collapsedGroupsKey = QStringLiteral("vorel.collapsedGroups");
const QString generalGroup = QStringLiteral("General");
// Sorts a path missing from m_customGroups behind the listed ones, as no list position gets this
// large; two missing paths tie here and fall through to the comparison by name.
constexpr qint64 unlisted = std::numeric_limits<qint64>::max();

// A record's group as stored, an empty one counting as "General".
QString usedGroup(const SSHConnection& connection)
{
    return connection.group.isEmpty() ? generalGroup : connection.group;
}

// Each custom group's first position.
QHash<QString, qint64> positions(const QStringList& customGroups)
{
    QHash<QString, qint64> table;
    // QHash::insert would overwrite, so without the check a repeated name would take its last
    // position: for A, B, A the table keeps A at 0 instead of 2.
    for (qsizetype i = 0; i < customGroups.size(); ++i)
        if (!table.contains(customGroups.at(i))) table.insert(customGroups.at(i), i);
    return table;
}

// Keeps the order of first appearance. A caller may fill `seen` with values that are not in `list`
// to keep them out of it, as adoptUsedGroups does.
void appendUnique(QStringList& list, QSet<QString>& seen, const QString& value)
{
    if (seen.contains(value)) return;
    seen.insert(value);
    list.append(value);
}

} // namespace

void ConnectionStore::loadGroups()
{
    m_groupsFile.load(
        [this](const QByteArray& bytes) {
            const QJsonDocument document = json::parse(bytes);
            if (!document.isArray()) throw JsonDecodeError(QStringLiteral("expected an array of texts"));
            // Collected apart from m_customGroups, so an element that is not a text throws before
            // the member has changed.
            QStringList groups;
            for (const QJsonValue& value : document.array()) {
                if (!value.isString()) throw JsonDecodeError(QStringLiteral("expected an array of texts"));
                groups.append(value.toString());
            }
            m_customGroups = std::move(groups);
        },
        [](const QString& reason) {
            log::write(log::Tag::vorel, QStringLiteral("groups.json okunamadı: %1").arg(reason));
        });
}

void ConnectionStore::loadCollapsedGroups()
{
    const auto stored = UserDefaults::storedStringList(collapsedGroupsKey);
    if (!stored) return;
    m_collapsedGroups = QSet<QString>(stored->cbegin(), stored->cend());
}

// Emits before writing, so listeners run while the file still has the old list. Callers must have
// finished changing m_customGroups, and what belongs with it, before they call.
void ConnectionStore::writeGroups()
{
    Q_EMIT customGroupsChanged();
    QJsonArray array;
    for (const QString& group : m_customGroups) array.append(group);
    // Never written over a file that could not be moved out of the way.
    m_groupsFile.write(json::encode(array));
}

void ConnectionStore::saveCollapsedGroups()
{
    QStringList list(m_collapsedGroups.cbegin(), m_collapsedGroups.cend());
    // A QSet has no defined iteration order; sorting makes equal sets give equal stored lists.
    list.sort();
    UserDefaults::setValue(collapsedGroupsKey, list);
    Q_EMIT collapsedGroupsChanged();
}

QStringList ConnectionStore::groupNames() const
{
    QStringList names;
    QSet<QString> seen;
    for (const SSHConnection& c : m_connections) appendUnique(names, seen, usedGroup(c));
    for (const QString& group : m_customGroups) appendUnique(names, seen, group);
    sortGroupNames(names);
    return names;
}

QList<GroupPathDepth> ConnectionStore::allGroupPaths() const
{
    QStringList paths;
    QSet<QString> seen;
    QHash<QString, QStringList> levelsOf;
    for (const QString& name : groupNames()) {
        const QStringList levels = splitGroupPath(name);
        // Adds each ancestor as a path of its own, so a parent that no record or custom group
        // names still appears. A name with the levels A, B, C gives three paths, with depths 0, 1
        // and 2.
        for (qsizetype k = 1; k <= levels.size(); ++k) {
            const QStringList prefix = levels.mid(0, k);
            const QString path = joinGroupPath(prefix);
            if (seen.contains(path)) continue;
            seen.insert(path);
            paths.append(path);
            levelsOf.insert(path, prefix);
        }
    }

    const QHash<QString, qint64> order = positions(m_customGroups);
    // Compares at the first level where the two paths differ, by the position of the path up to
    // that level. With Work at 0 and Home at 1, everything below Work comes before Home, whatever
    // the positions of the subgroups themselves. Each path went into levelsOf together with
    // `paths`, so operator[] inserts nothing here and the reference `la` stays valid.
    std::stable_sort(paths.begin(), paths.end(), [&](const QString& a, const QString& b) {
        const QStringList& la = levelsOf[a];
        const QStringList& lb = levelsOf[b];
        const qsizetype shared = std::min(la.size(), lb.size());
        for (qsizetype i = 0; i < shared; ++i) {
            if (la.at(i) == lb.at(i)) continue;
            const qint64 oa = order.value(joinGroupPath(la.mid(0, i + 1)), unlisted);
            const qint64 ob = order.value(joinGroupPath(lb.mid(0, i + 1)), unlisted);
            if (oa != ob) return oa < ob;
            return compareLocalizedCaseInsensitive(la.at(i), lb.at(i)) < 0;
        }
        // One path is the start of the other: the shorter goes first, so a parent stands directly
        // ahead of its subgroups.
        return la.size() < lb.size();
    });

    QList<GroupPathDepth> result;
    result.reserve(paths.size());
    for (const QString& path : paths) result.append({path, int(levelsOf[path].size() - 1)});
    return result;
}

// Groups by the full path, without adding ancestors as allGroupPaths does. Records keep their
// order from m_connections within a group, so that list must already be sorted.
QList<ConnectionGroup> ConnectionStore::groupedConnections() const
{
    QStringList keys;
    QHash<QString, QList<SSHConnection>> members;
    QSet<QString> seen;
    for (const SSHConnection& c : m_connections) {
        const QString group = usedGroup(c);
        appendUnique(keys, seen, group);
        members[group].append(c);
    }
    for (const QString& group : m_customGroups) appendUnique(keys, seen, group);

    const QHash<QString, qint64> order = positions(m_customGroups);
    std::stable_sort(keys.begin(), keys.end(), [&](const QString& a, const QString& b) {
        const qint64 oa = order.value(a, unlisted);
        const qint64 ob = order.value(b, unlisted);
        if (oa != ob) return oa < ob;
        return compareLocalizedCaseInsensitive(a, b) < 0;
    });

    QList<ConnectionGroup> result;
    result.reserve(keys.size());
    // A custom group without records has no entry in `members`; value() then gives an empty list,
    // and the group is still returned.
    for (const QString& key : keys) result.append({key, members.value(key)});
    return result;
}

// Gives groups that only records name a place in m_customGroups. They are sorted among themselves
// and appended, so positions already in the list don't change, and nothing is written when none is
// missing.
void ConnectionStore::adoptUsedGroups()
{
    QStringList adopted;
    QSet<QString> seen(m_customGroups.cbegin(), m_customGroups.cend());
    for (const SSHConnection& c : m_connections) appendUnique(adopted, seen, usedGroup(c));
    if (adopted.isEmpty()) return;
    sortGroupNames(adopted);
    m_customGroups.append(adopted);
    writeGroups();
}

void ConnectionStore::addGroup(const QString& path)
{
    const QString trimmed = trimGroupText(path);
    if (trimmed.isEmpty()) return;
    // Compares with the groups in use as well as the custom ones, ignoring case: "work" is not
    // added while a record is in "Work".
    for (const QString& name : groupNames())
        if (name.compare(trimmed, Qt::CaseInsensitive) == 0) return;
    m_customGroups.append(trimmed);
    writeGroups();
}

void ConnectionStore::addSubgroup(const QString& parentPath, const QString& name)
{
    const QString trimmed = trimGroupText(name);
    if (trimmed.isEmpty()) return;
    // The name is split too, so it may bring several levels at once; duplicates are left to
    // addGroup.
    addGroup(joinGroupPath(splitGroupPath(parentPath) + splitGroupPath(trimmed)));
}

void ConnectionStore::reparentGroup(const QString& path, const std::optional<QString>& newParent)
{
    const QStringList levels = splitGroupPath(path);
    if (levels.isEmpty()) return;
    // A group can't go below itself or one of its own subgroups, as its new path would then
    // contain the old one.
    if (newParent && groupPathIsWithin(*newParent, path)) return;
    const QStringList base = newParent ? splitGroupPath(*newParent) : QStringList();
    renameGroup(path, joinGroupPath(base + QStringList{levels.last()}));
}

// Places the group ahead of `before`, or at the end without one. When the two have different
// parents, the group is first reparented to become a sibling of `before`, which renames its path
// in records and lists alike.
void ConnectionStore::moveGroup(const QString& path, const std::optional<QString>& before)
{
    // Positions exist only in m_customGroups, so groups known just from records must be listed
    // before anything can be ordered around them.
    adoptUsedGroups();
    QString moved = path;
    if (before) {
        const auto parent = parentGroupPath(path);
        const auto targetParent = parentGroupPath(*before);
        if (parent != targetParent) {
            if (groupPathIsWithin(*before, path)) return;
            reparentGroup(path, targetParent);
            const QStringList base = targetParent ? splitGroupPath(*targetParent) : QStringList();
            const QStringList levels = splitGroupPath(path);
            // reparentGroup has replaced the old path in the list; this builds the new one the
            // same way, since the search below would find nothing under `path`.
            moved = joinGroupPath(base + QStringList{levels.isEmpty() ? QString() : levels.last()});
        }
    }
    // The group moves with its subgroups: the tree places a group where its
    // path or the first path below it occurs, so subgroups left behind would
    // pull it back to their old place.
    QStringList block;
    QStringList rest;
    for (const QString& group : std::as_const(m_customGroups))
        (groupPathIsWithin(group, moved) ? block : rest).append(group);
    if (block.isEmpty()) return;
    // Stays at the end when `before` is absent or neither it nor a path below it is listed.
    qsizetype to = rest.size();
    if (before) {
        const qsizetype exact = rest.indexOf(*before);
        if (exact >= 0)
            to = exact;
        else
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (groupPathIsWithin(rest.at(i), *before)) {
                    to = i;
                    break;
                }
    }
    // Adding i keeps the block in its own order. Moving C ahead of B in A, B, C, C1, where C1 is a
    // subgroup of C, leaves A, B in `rest` and `to` at 1, giving A, C, C1, B.
    for (qsizetype i = 0; i < block.size(); ++i) rest.insert(to + i, block.at(i));
    m_customGroups = std::move(rest);
    writeGroups();
}

// Carries subgroups along in three places: the records, the custom list and the collapsed set. All
// three are changed before the first write, because writeGroups and saveCollapsedGroups emit
// signals.
void ConnectionStore::renameGroup(const QString& oldPath, const QString& newPath)
{
    const QString from = canonicalGroupPath(oldPath);
    const QString to = canonicalGroupPath(newPath);
    if (from.isEmpty() || to.isEmpty() || from == to || groupPathIsWithin(to, from)) return;
    adoptUsedGroups();

    for (SSHConnection& c : m_connections)
        if (const auto rebased = rebaseGroupPath(c.group, from, to)) c.group = *rebased;

    QStringList groups;
    QSet<QString> seen;
    // Renaming onto an existing group merges the two, which can yield the same path twice; the
    // earlier position wins.
    for (const QString& group : rebaseGroupPaths(m_customGroups, from, to)) appendUnique(groups, seen, group);
    m_customGroups = std::move(groups);

    const QStringList collapsed = rebaseGroupPaths(QStringList(m_collapsedGroups.cbegin(), m_collapsedGroups.cend()), from, to);
    m_collapsedGroups = QSet<QString>(collapsed.cbegin(), collapsed.cend());

    writeGroups();
    saveCollapsedGroups();
    sortConnections();
    save();
}

void ConnectionStore::deleteGroup(const QString& path)
{
    const QString doomed = normalizedGroupName(path);
    // "General" takes in the records of deleted groups, so it can't be deleted itself.
    if (doomed == generalGroup) return;
    for (SSHConnection& c : m_connections) {
        if (!groupPathIsWithin(c.group, doomed)) continue;
        c.group = generalGroup;
        // The index ordered the record within its old group and means nothing among the records of
        // "General".
        c.sortIndex.reset();
    }
    m_customGroups.removeIf([&](const QString& group) { return groupPathIsWithin(group, doomed); });
    m_collapsedGroups.removeIf([&](const QString& group) { return groupPathIsWithin(group, doomed); });
    writeGroups();
    saveCollapsedGroups();
    sortConnections();
    save();
}

void ConnectionStore::toggleGroupCollapsed(const QString& path)
{
    // remove() returns false when the path was not in the set, and only then is it inserted.
    if (!m_collapsedGroups.remove(path)) m_collapsedGroups.insert(path);
    saveCollapsedGroups();
}

} // namespace vorel
