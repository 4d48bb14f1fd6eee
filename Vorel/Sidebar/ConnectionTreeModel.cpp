/*
 * Flattens the grouped, filtered connections into m_items and serves them to views as a tree. An
 * index carries its item's position in m_items as its internal id, and items refer to parents and
 * children by the same positions. A change in the store, search or filter rebuilds everything, so
 * indexes and Item pointers last only until the next rebuild. Session changes leave the tree alone
 * and just announce new row data. Drops travel the other way: they are resolved to a target here
 * and passed to SidebarDrops, which works on the store.
 */
#include "Sidebar/ConnectionTreeModel.h"

#include "Core/ConnectionStore.h"
#include "Sidebar/OSIconTile.h"
#include "Sidebar/SidebarState.h"

#include <QCoreApplication>
#include <QSet>

namespace vorel {

namespace {

// Custom icons are looked up by this form of the id. QUuid prints lower-case hex digits, hence the
// toUpper().
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

} // namespace

ConnectionTreeModel::ConnectionTreeModel(ConnectionStore* store, SidebarState* state, QObject* parent)
    : QAbstractItemModel(parent)
    , m_store(store)
    , m_state(state)
{
    for (auto signal : {&ConnectionStore::connectionsChanged, &ConnectionStore::customGroupsChanged,
                        &ConnectionStore::collapsedGroupsChanged, &ConnectionStore::osHintsChanged,
                        &ConnectionStore::customIconsChanged})
        connect(store, signal, this, &ConnectionTreeModel::rebuild);
    for (auto signal : {&SidebarState::searchChanged, &SidebarState::protoFilterChanged, &SidebarState::hideHostsChanged})
        connect(state, signal, this, &ConnectionTreeModel::rebuild);
    rebuild();
}

void ConnectionTreeModel::setSessionSource(SessionStatusSource* source)
{
    // Without this, a replaced source that is still alive would go on triggering updates.
    if (m_sessions) disconnect(m_sessions, nullptr, this, nullptr);
    m_sessions = source;
    if (source)
        connect(source, &SessionStatusSource::sessionsChanged, this, [this] {
            // Sessions affect only how connection rows look, so dataChanged is enough. A model
            // reset would make views drop their selection and expanded groups.
            for (size_t i = 0; i < m_items.size(); ++i) {
                if (m_items[i].kind != ItemKind::connection) continue;
                const QModelIndex index = indexOfItem(int(i));
                Q_EMIT dataChanged(index, index);
            }
        });
    rebuild();
}

void ConnectionTreeModel::rebuild()
{
    // Everything that indexes refer to is replaced between the begin and end calls, so views never
    // read a half-built tree. m_kind is computed first because the filter uses it, and it is kept
    // because data() needs it for the collapsed state. treeRebuilt comes after the reset has
    // ended, when listeners can ask for new indexes.
    beginResetModel();
    m_kind = SidebarTree::kindFilter(m_state->protoFilter(), m_store->connections());
    m_tree = SidebarTree::buildTree(
        SidebarTree::filteredGroups(m_store->groupedConnections(), m_state->search(), m_kind));
    m_items.clear();
    m_topLevel.clear();
    for (const GroupNode& node : m_tree) addNode(node, -1, 0);
    endResetModel();
    Q_EMIT treeRebuilt();
}

int ConnectionTreeModel::addItem(Item item)
{
    const int id = int(m_items.size());
    // The parent must already be in m_items. This reference may point into one of its elements, so
    // the id is added to siblings before m_items.push_back, which can reallocate the vector and
    // leave the reference dangling.
    std::vector<int>& siblings = item.parent < 0 ? m_topLevel : m_items[size_t(item.parent)].children;
    item.row = int(siblings.size());
    siblings.push_back(id);
    m_items.push_back(std::move(item));
    return id;
}

void ConnectionTreeModel::addNode(const GroupNode& node, int parent, int depth)
{
    Item group;
    group.kind = ItemKind::group;
    group.parent = parent;
    group.path = node.path;
    group.name = node.name;
    group.depth = depth;
    // The group goes in first because its children need its id. Connections follow before
    // subgroups, so with two connections and one subgroup the rows are 0 and 1 for the connections
    // and 2 for the subgroup.
    const int id = addItem(std::move(group));
    for (const SSHConnection& c : node.items) {
        Item row;
        row.kind = ItemKind::connection;
        row.parent = id;
        row.path = node.path;
        row.depth = depth;
        row.connection = c;
        addItem(std::move(row));
    }
    for (const GroupNode& child : node.children) addNode(child, id, depth + 1);
}

const ConnectionTreeModel::Item* ConnectionTreeModel::itemAt(const QModelIndex& index) const
{
    // Indexes from another model, such as a proxy, are refused, since their internal id would mean
    // something else.
    if (!index.isValid() || index.model() != this) return nullptr;
    const auto id = size_t(index.internalId());
    return id < m_items.size() ? &m_items[id] : nullptr;
}

QModelIndex ConnectionTreeModel::indexOfItem(int item) const
{
    // A parent of -1 becomes the invalid index, which is how parent() reports a top-level item.
    if (item < 0) return {};
    return createIndex(m_items[size_t(item)].row, 0, quintptr(item));
}

QModelIndex ConnectionTreeModel::groupIndex(const QString& path) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].kind == ItemKind::group && m_items[i].path == path) return indexOfItem(int(i));
    return {};
}

QModelIndex ConnectionTreeModel::connectionIndex(const QUuid& id) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].kind == ItemKind::connection && m_items[i].connection.id == id) return indexOfItem(int(i));
    return {};
}

bool ConnectionTreeModel::isGroup(const QModelIndex& index) const
{
    const Item* item = itemAt(index);
    return item && item->kind == ItemKind::group;
}

std::optional<SSHConnection> ConnectionTreeModel::connectionAt(const QModelIndex& index) const
{
    const Item* item = itemAt(index);
    if (!item || item->kind != ItemKind::connection) return std::nullopt;
    return item->connection;
}

QModelIndex ConnectionTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0) return {};
    const std::vector<int>* siblings = &m_topLevel;
    if (parent.isValid()) {
        const Item* item = itemAt(parent);
        if (!item) return {};
        siblings = &item->children;
    }
    if (row >= int(siblings->size())) return {};
    return indexOfItem((*siblings)[size_t(row)]);
}

QModelIndex ConnectionTreeModel::parent(const QModelIndex& child) const
{
    const Item* item = itemAt(child);
    return item ? indexOfItem(item->parent) : QModelIndex();
}

int ConnectionTreeModel::rowCount(const QModelIndex& parent) const
{
    // In Qt's models an invalid parent stands for the root, whose children are the top-level
    // groups.
    if (!parent.isValid()) return int(m_topLevel.size());
    if (parent.column() != 0) return 0;
    const Item* item = itemAt(parent);
    return item ? int(item->children.size()) : 0;
}

int ConnectionTreeModel::columnCount(const QModelIndex&) const { return 1; }

std::optional<OpenSessionStatus> ConnectionTreeModel::sessionOf(const SSHConnection& connection) const
{
    if (!m_sessions) return std::nullopt;
    return m_sessions->firstOpenSession(connection.id);
}

QVariant ConnectionTreeModel::data(const QModelIndex& index, int role) const
{
    const Item* item = itemAt(index);
    if (!item) return {};
    if (role == KindRole) return int(item->kind);
    if (role == PathRole) return item->path;
    if (role == DepthRole) return item->depth;

    if (item->kind == ItemKind::group) {
        // Worked out on each request rather than stored in the item, since it also depends on the
        // current search and kind filter.
        const bool collapsed =
            SidebarTree::isCollapsed(item->path, m_state->search(), m_kind, m_store->collapsedGroups());
        switch (role) {
        case Qt::DisplayRole:
        case NameRole: return item->name;
        case CollapsedRole: return collapsed;
        case Qt::ToolTipRole:
            return collapsed ? QCoreApplication::translate("GroupHeaderView", "Expand Group")
                             : QCoreApplication::translate("GroupHeaderView", "Collapse Group");
        default: return {};
        }
    }

    const SSHConnection& c = item->connection;
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return c.displayTitle();
    case EndpointRole: {
        const QString summary = c.endpointSummary();
        // An empty summary stays empty even while addresses are hidden, so "***" appears only
        // where there is something to mask.
        return !summary.isEmpty() && SidebarState::addressesHidden() ? QStringLiteral("***") : summary;
    }
    case ConnectionIdRole: return c.id;
    case OSKeyRole: return OSIconTile::osKey(c, m_store->osHints());
    case CustomIconRole: {
        const auto icon = m_store->customIcons().constFind(uuidText(c.id));
        return icon == m_store->customIcons().cend() ? QVariant() : QVariant::fromValue(*icon);
    }
    case SessionOpenRole: return sessionOf(c).has_value();
    case SessionActiveRole: {
        const auto session = sessionOf(c);
        return session && session->selected;
    }
    case TintRole: {
        const auto session = sessionOf(c);
        // The result is empty in two cases: no session is open, or the session's state has no
        // tint.
        if (!session) return {};
        const auto color = OSIconTile::tint(session->state);
        return color ? QVariant::fromValue(*color) : QVariant();
    }
    case Qt::ToolTipRole:
        return QCoreApplication::translate("ConnectionRowView",
                                           "Double-click to connect or switch · drag onto a group to move");
    default: return {};
    }
}

Qt::ItemFlags ConnectionTreeModel::flags(const QModelIndex& index) const
{
    const Item* item = itemAt(index);
    // The root has to accept drops, because a drop in the gap between two top-level groups arrives
    // with the root as its parent.
    if (!item) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Group headers can be dragged and dropped on but not selected.
    if (item->kind == ItemKind::connection) flags |= Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    return flags;
}

QStringList ConnectionTreeModel::mimeTypes() const
{
    return {SidebarDrops::listMimeType, QStringLiteral("text/plain")};
}

QMimeData* ConnectionTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList texts;
    for (const QModelIndex& index : indexes) {
        const Item* item = itemAt(index);
        if (!item) continue;
        const QString text = item->kind == ItemKind::group ? SidebarDrops::groupPayload(item->path)
                                                           : SidebarDrops::connectionPayload(item->connection.id);
        // The same item can appear more than once in the indexes, but its payload is carried once.
        if (!texts.contains(text)) texts.append(text);
    }
    if (texts.isEmpty()) return nullptr;
    // The caller takes ownership of the returned object, so it is released from its smart pointer
    // here.
    return SidebarDrops::mimeData(texts).release();
}

Qt::DropActions ConnectionTreeModel::supportedDropActions() const { return Qt::MoveAction | Qt::CopyAction; }

Qt::DropActions ConnectionTreeModel::supportedDragActions() const { return Qt::MoveAction; }

bool ConnectionTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    // Only the content is checked, not the position, so a drop allowed here can still be turned
    // down by dropMimeData() when it finds no target.
    return data && !SidebarDrops::texts(*data).isEmpty();
}

bool ConnectionTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent)
{
    if (!data || action == Qt::IgnoreAction) return false;
    const QStringList texts = SidebarDrops::texts(*data);
    if (texts.isEmpty()) return false;

    // Settle the target first: the store's changes rebuild this model.
    const Item* target = nullptr;
    bool onTarget = false; // a drop on the item itself rather than in the gap above it
    // Qt passes row -1 for a drop on the parent item itself, and otherwise the row that the gap
    // lies above. In a group with three children, row 1 targets the second child, while row 3 is
    // past the end and targets the group.
    if (row < 0) {
        target = itemAt(parent);
        onTarget = true;
    } else {
        const std::vector<int>* siblings = &m_topLevel;
        if (const Item* owner = itemAt(parent)) siblings = &owner->children;
        if (row < int(siblings->size())) {
            target = &m_items[size_t((*siblings)[size_t(row)])];
        } else { // below the last child: into the group that holds them
            target = itemAt(parent);
            onTarget = true;
        }
    }
    // Reached by a drop on empty space or below the last top-level group, where the parent is the
    // root and has no item.
    if (!target) return false;

    if (target->kind == ItemKind::group) {
        // Copied because target points into m_items, which a rebuild clears as soon as the drop
        // changes the store. The row's id and group below are copied for the same reason.
        const QString path = target->path;
        return SidebarDrops::dropOnGroup(*m_store, texts, path,
                                         onTarget ? GroupDropMode::into : GroupDropMode::before);
    }
    const QUuid rowId = target->connection.id;
    const QString rowGroup = target->path;
    // onTarget plays no part for a connection row: a drop on it and one in the gap above it give
    // the same call.
    return SidebarDrops::dropOnRow(*m_store, texts, rowId, rowGroup);
}

} // namespace vorel
