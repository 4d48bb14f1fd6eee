// The group tree of the vault store: listing, creating, renaming, moving and
// deleting groups, filing entries, and the collapsed set of the sidebar.
#include "Vault/VaultStore.h"

#include "Core/GroupPath.h"
#include "Vault/VaultGroupOrder.h"

#include <QHash>

#include <algorithm>

namespace vorel {

// Derives the group tree from the paths that entries carry and the custom group list, and edits
// both. No tree is stored: allGroups builds it anew, adds missing ancestors and orders siblings
// with the help of their positions in m_customGroups. Moving a group is a rename to a path under
// another parent, so moveGroup ends in renameGroup. Edits are saved before their signals go out.
QStringList VaultStore::groupPaths() const
{
    QStringList paths;
    for (const VaultItem& item : m_items) paths.append(normalizedGroupName(item.group));
    paths.append(m_customGroups);
    paths.removeDuplicates();
    sortGroupNames(paths);
    return paths;
}

QList<VaultStore::Group> VaultStore::allGroups() const
{
    QStringList all;
    QSet<QString> seen;
    for (const QString& path : groupPaths()) {
        const QStringList levels = splitGroupPath(path);
        // A path with the levels Work, Servers, Web yields Work, then Work with Servers, then all
        // three; seen drops prefixes that another path has already added.
        for (qsizetype k = 1; k <= levels.size(); ++k) {
            const QString prefix = joinGroupPath(levels.mid(0, k));
            if (!seen.contains(prefix)) {
                seen.insert(prefix);
                all.append(prefix);
            }
        }
    }
    QHash<QString, qsizetype> positions;
    // If a path is listed twice, its first position counts.
    for (qsizetype i = 0; i < m_customGroups.size(); ++i)
        if (!positions.contains(m_customGroups.at(i))) positions.insert(m_customGroups.at(i), i);
    std::stable_sort(all.begin(), all.end(),
                     [&](const QString& a, const QString& b) { return vaultGroupPrecedes(a, b, positions); });
    QList<Group> groups;
    // Depth is the number of levels less one, so a three-level path has depth 2.
    for (const QString& path : all) groups.append(Group{path, int(splitGroupPath(path).size()) - 1});
    return groups;
}

void VaultStore::createGroup(const QString& path)
{
    // Splitting and joining brings the path into one standard form; a path without levels is
    // ignored.
    const QString p = joinGroupPath(splitGroupPath(path));
    if (p.isEmpty()) return;
    const QStringList known = groupPaths();
    // Case is ignored, so "work" is not created beside "Work".
    if (std::any_of(known.cbegin(), known.cend(),
                    [&](const QString& g) { return g.compare(p, Qt::CaseInsensitive) == 0; }))
        return;
    m_customGroups.append(p);
    saveGroups();
    Q_EMIT groupsChanged();
}

void VaultStore::adoptEntryGroups()
{
    QSet<QString> used;
    for (const VaultItem& item : m_items) used.insert(normalizedGroupName(item.group));
    for (const QString& path : m_customGroups) used.remove(path);
    if (used.isEmpty()) return;
    QStringList adopted(used.cbegin(), used.cend());
    // A set has no order of its own, so the names are sorted to make the appended order
    // predictable.
    sortGroupNames(adopted);
    m_customGroups.append(adopted);
    saveGroups();
    Q_EMIT groupsChanged();
}

void VaultStore::renameGroup(const QString& oldPath, const QString& newPath)
{
    const QString o = joinGroupPath(splitGroupPath(oldPath));
    const QString n = joinGroupPath(splitGroupPath(newPath));
    // A group cannot be moved below itself.
    if (o.isEmpty() || n.isEmpty() || o == n || groupPathIsWithin(n, o)) return;
    // Groups known only from entries join the custom list first, so the rename finds them there
    // and they have a position among their siblings.
    adoptEntryGroups();
    // Entries outside the old path get nothing back and keep their group.
    for (VaultItem& item : m_items)
        if (const auto moved = rebaseGroupPath(item.group, o, n)) item.group = *moved;
    m_customGroups = rebaseGroupPaths(m_customGroups, o, n);
    const QStringList collapsed(m_collapsedGroups.cbegin(), m_collapsedGroups.cend());
    const QStringList rebased = rebaseGroupPaths(collapsed, o, n);
    m_collapsedGroups = QSet<QString>(rebased.cbegin(), rebased.cend());
    saveGroups();
    saveCollapsedGroups();
    saveItems();
    Q_EMIT groupsChanged();
    Q_EMIT collapsedGroupsChanged();
    Q_EMIT itemsChanged();
}

void VaultStore::moveGroup(const QString& path, const std::optional<QString>& parent)
{
    const QStringList levels = splitGroupPath(path);
    if (levels.isEmpty()) return;
    if (parent && groupPathIsWithin(*parent, path)) return;
    QStringList target = parent ? splitGroupPath(*parent) : QStringList();
    // Only the last level survives the move: Web under Work, moved to Home, becomes Web under
    // Home, or a top-level Web without a parent.
    target.append(levels.last());
    renameGroup(path, joinGroupPath(target));
}

void VaultStore::deleteGroup(const QString& path)
{
    const QString p = normalizedGroupName(path);
    // General takes in the entries of deleted groups, so it cannot be deleted itself.
    if (p == QLatin1String("General")) return;
    // Entries in subgroups land directly in General too; their deeper path is not kept.
    for (VaultItem& item : m_items)
        if (groupPathIsWithin(item.group, p)) item.group = QStringLiteral("General");
    m_customGroups.removeIf([&](const QString& g) { return groupPathIsWithin(g, p); });
    m_collapsedGroups.removeIf([&](const QString& g) { return groupPathIsWithin(g, p); });
    saveGroups();
    saveCollapsedGroups();
    saveItems();
    Q_EMIT groupsChanged();
    Q_EMIT collapsedGroupsChanged();
    Q_EMIT itemsChanged();
}

void VaultStore::moveItem(const QUuid& itemId, const QString& path)
{
    VaultItem* entry = find(itemId);
    if (!entry) return;
    const QString g = normalizedGroupName(path);
    // Filing an entry where it already lies writes nothing and emits nothing.
    if (entry->group == g) return;
    entry->group = g;
    createGroup(g);
    saveItems();
    Q_EMIT itemsChanged();
}

// The path is used exactly as given, so callers must pass it in the form allGroups returns.
void VaultStore::toggleCollapsed(const QString& path)
{
    if (m_collapsedGroups.contains(path))
        m_collapsedGroups.remove(path);
    else
        m_collapsedGroups.insert(path);
    saveCollapsedGroups();
    Q_EMIT collapsedGroupsChanged();
}

} // namespace vorel
