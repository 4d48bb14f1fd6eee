#pragma once

#include "Core/SSHConnection.h"
#include "Sidebar/SessionStatusSource.h"
#include "Sidebar/SidebarDrops.h"
#include "Sidebar/SidebarTree.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <vector>

namespace vorel {

class ConnectionStore;
class SidebarState;

// The sidebar's tree as an item model: one item per group header with its
// connection rows and then its subgroups below it. Rebuilt from the store
// and the sidebar state whenever they change; it keeps no data of its own.
// Drops are decoded here, so they work the same from a view and in tests.
class ConnectionTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class ItemKind { group, connection };
    enum Role {
        KindRole = Qt::UserRole + 1, // ItemKind as int
        PathRole,                    // group: its path; connection: the node path it is shown under
        NameRole,                    // group: its own name
        DepthRole,                   // group nesting level, 0 at the top
        ConnectionIdRole,            // connection: its QUuid
        TitleRole,                   // connection: the display title
        EndpointRole,                // connection: the endpoint line, "***" while addresses are hidden
        OSKeyRole,                   // connection: the OS key of its tile
        CustomIconRole,              // connection: its custom icon (QImage) or nothing
        SessionOpenRole,             // connection: a session of it is open
        SessionActiveRole,           // connection: its first open session is the selected one
        TintRole,                    // connection: the state colour (QColor) of its open session, or nothing
        CollapsedRole,               // group: shown collapsed
    };

    ConnectionTreeModel(ConnectionStore* store, SidebarState* state, QObject* parent = nullptr);

    // Where session states come from; none shows every connection closed.
    void setSessionSource(SessionStatusSource* source);
    SessionStatusSource* sessionSource() const { return m_sessions; }

    ConnectionStore* store() const { return m_store; }
    SidebarState* state() const { return m_state; }

    // The tree as last built.
    const QList<GroupNode>& tree() const { return m_tree; }
    // The index of a group header or of a connection row, invalid when not shown.
    QModelIndex groupIndex(const QString& path) const;
    QModelIndex connectionIndex(const QUuid& id) const;
    bool isGroup(const QModelIndex& index) const;
    // The record shown by a row (a copy taken when the tree was built).
    std::optional<SSHConnection> connectionAt(const QModelIndex& index) const;

    // Rebuilds the tree at once (normally done on every change).
    void rebuild();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // A drop on a group header (into it), just above a group header (before
    // it), on or just above a connection row (before that row), or below the
    // last row of a group (into that group).
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

Q_SIGNALS:
    // After every rebuild, so a view can restore which groups are expanded.
    void treeRebuilt();

private:
    struct Item {
        ItemKind kind = ItemKind::group;
        int parent = -1;           // index into m_items, -1 for the top level
        int row = 0;               // position among the parent's children
        std::vector<int> children; // rows first, then subgroups
        QString path;              // the group's path, or the node path a row is shown under
        QString name;
        int depth = 0;
        SSHConnection connection;
    };

    int addItem(Item item);
    void addNode(const GroupNode& node, int parent, int depth);
    const Item* itemAt(const QModelIndex& index) const;
    QModelIndex indexOfItem(int item) const;
    std::optional<OpenSessionStatus> sessionOf(const SSHConnection& connection) const;

    ConnectionStore* m_store;
    SidebarState* m_state;
    QPointer<SessionStatusSource> m_sessions;
    QList<GroupNode> m_tree;
    std::optional<ConnectionProtocol> m_kind; // the kind filter in force at the last rebuild
    std::vector<Item> m_items;
    std::vector<int> m_topLevel;
};

} // namespace vorel
