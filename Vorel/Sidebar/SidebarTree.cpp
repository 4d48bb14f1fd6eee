/*
 * Derives the tree to display from the store's groups without touching the store. The caller
 * narrows the stored kind with kindFilter, passes the groups through filteredGroups and nests the
 * result with buildTree. isCollapsed then decides for each node whether its content shows.
 */
#include "Sidebar/SidebarTree.h"

#include "Core/GroupPath.h"


namespace vorel::SidebarTree {

namespace {

// Spaces, tabs and the other space separators, never line breaks.
QString trimmedQuery(const QString& text)
{
    // A tab is a control character in Unicode, not a space separator, so it has to be named
    // separately.
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// Case-insensitive containment by Unicode case folding.
bool treeMatches(const SSHConnection& c, const QString& query)
{
    return c.title().contains(query, Qt::CaseInsensitive) || c.host.contains(query, Qt::CaseInsensitive)
           || c.username.contains(query, Qt::CaseInsensitive);
}

// Walks one level per call and creates the nodes it does not find. For "PTT/DATA CENTER" the first
// call finds or adds "PTT", and the second adds "PTT/DATA CENTER" below it and puts the records
// there. A parent created on the way stays empty until a group with its own path arrives.
void insert(QList<GroupNode>& list, const QStringList& segments, const QStringList& prefix,
            const QList<SSHConnection>& records)
{
    if (segments.isEmpty()) return;
    const QString& first = segments.constFirst();
    const QStringList nodeLevels = prefix + QStringList{first};
    const QString path = joinGroupPath(nodeLevels);
    GroupNode* node = nullptr;
    for (GroupNode& candidate : list)
        if (candidate.path == path) {
            node = &candidate;
            break;
        }
    if (!node) {
        list.append(GroupNode{path, first, {}, {}});
        // Taken after the append, which may move the list's elements.
        node = &list.last();
    }
    if (segments.size() == 1)
        node->items.append(records);
    else
        insert(node->children, segments.mid(1), nodeLevels, records);
}

} // namespace

QList<ConnectionProtocol> availableKinds(const QList<SSHConnection>& connections)
{
    QSet<ConnectionProtocol> used;
    for (const SSHConnection& c : connections) used.insert(c.proto);
    QList<ConnectionProtocol> kinds;
    // The set has no order, so this list supplies it. A kind missing here would never be offered
    // or accepted as a filter.
    for (ConnectionProtocol kind : {ConnectionProtocol::ssh, ConnectionProtocol::rdp, ConnectionProtocol::serial})
        if (used.contains(kind)) kinds.append(kind);
    return kinds;
}

std::optional<ConnectionProtocol> kindFilter(const std::optional<ConnectionProtocol>& stored,
                                             const QList<SSHConnection>& connections)
{
    if (!stored || !availableKinds(connections).contains(*stored)) return std::nullopt;
    return stored;
}

QList<ConnectionGroup> filteredGroups(const QList<ConnectionGroup>& groups, const QString& query,
                                      const std::optional<ConnectionProtocol>& kind)
{
    const QString trimmed = trimmedQuery(query);
    // Blanks alone do not count as a search here, so a query of one space returns all groups
    // unchanged.
    if (trimmed.isEmpty() && !kind) return groups;

    QList<ConnectionGroup> result;
    for (const ConnectionGroup& group : groups) {
        ConnectionGroup kept{group.path, {}};
        for (const SSHConnection& c : group.connections) {
            if (kind && c.proto != *kind) continue;
            // The query as typed: a trailing space is part of what is sought.
            if (!trimmed.isEmpty() && !treeMatches(c, query)) continue;
            kept.connections.append(c);
        }
        if (!kept.connections.isEmpty()) result.append(std::move(kept));
    }
    return result;
}

QList<GroupNode> buildTree(const QList<ConnectionGroup>& groups)
{
    QList<GroupNode> top;
    for (const ConnectionGroup& group : groups) insert(top, splitGroupPath(group.path), {}, group.connections);
    return top;
}

bool isCollapsed(const QString& path, const QString& query, const std::optional<ConnectionProtocol>& kind,
                 const QSet<QString>& collapsedGroups)
{
    // The query is tested untrimmed: one space hides no record, yet it shows the groups expanded.
    if (!query.isEmpty() || kind) return false;
    return collapsedGroups.contains(path);
}

} // namespace vorel::SidebarTree
