#pragma once

#include "Core/ConnectionKinds.h"
#include "Core/ConnectionStore.h"
#include "Core/SSHConnection.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vorel {

// One group of the displayed tree: its canonical path, its last level as
// shown (a literal "/" once), the records directly in it and its subgroups.
struct GroupNode {
    QString path;
    QString name;
    QList<SSHConnection> items;
    QList<GroupNode> children;
};

// How the sidebar turns the store's groups into the tree it shows: the kind
// filter, the search and the nesting of group paths. Pure functions of their
// inputs, so the tree can be checked without a window.
namespace SidebarTree {

// The kinds the saved records use, in the order ssh, rdp, serial.
QList<ConnectionProtocol> availableKinds(const QList<SSHConnection>& connections);
// The stored filter while records of its kind exist, else none. The stored
// value is kept, so the filter returns once such a record exists again.
std::optional<ConnectionProtocol> kindFilter(const std::optional<ConnectionProtocol>& stored,
                                             const QList<SSHConnection>& connections);
// The groups with the records that pass the kind filter and the search.
// With neither in force every group is kept, empty custom groups included;
// otherwise groups left without records are dropped.
QList<ConnectionGroup> filteredGroups(const QList<ConnectionGroup>& groups, const QString& query,
                                      const std::optional<ConnectionProtocol>& kind);
// The top-level nodes, each group placed where its path first occurs.
QList<GroupNode> buildTree(const QList<ConnectionGroup>& groups);
// Whether a group shows collapsed: never while a search text (spaces
// count) or a kind filter is in force; otherwise as the store keeps it.
bool isCollapsed(const QString& path, const QString& query, const std::optional<ConnectionProtocol>& kind,
                 const QSet<QString>& collapsedGroups);

} // namespace SidebarTree

} // namespace vorel
