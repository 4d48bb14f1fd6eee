/*
 * Lists smart filters, vault groups and an empty-vault block as one column of row widgets. The
 * connected store signals and a change of scope all lead to rebuild(), which drops every row and
 * makes new ones from the current data. Row callbacks write to the state or the vault instead of
 * altering rows, so the view changes through those signals. The drop target is the exception: it
 * is kept here and marked on the live rows, because rebuilding would replace the row under the
 * drag.
 */
#include "Vault/Views/VaultSidebarView.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Vault/VaultUsage.h"
#include "Vault/Views/VaultBrowserFilter.h"
#include "Vault/Views/VaultGroupRow.h"
#include "Vault/Views/VaultSmartFilterRow.h"
#include "Vault/Views/VaultSymbols.h"

#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace vorel {

namespace {

using Scope = AppState::VaultScope;

// Compares whole levels, not characters, so a group "Work" is not taken to be above "Workshop".
// Equal lists count as a prefix too, which is why both callers rule out the group itself.
bool isPrefix(const QStringList& prefix, const QStringList& levels)
{
    // Also keeps levels[i] in range in the loop below.
    if (levels.size() < prefix.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (levels[i] != prefix[i]) return false;
    return true;
}

} // namespace

VaultSidebarView::VaultSidebarView(VaultStore& vault, AppState& state, ConnectionStore& connections, Actions actions,
                                   QWidget* parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_state(state)
    , m_connections(connections)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("VaultSidebarView"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(8, 6, 8, 6);
    m_layout->setSpacing(2);
    // The stretch stays last, since rebuild() inserts rows from index 0 on, and so it keeps the
    // rows packed at the top.
    m_layout->addStretch(1);
    connect(&m_vault, &VaultStore::itemsChanged, this, &VaultSidebarView::rebuild);
    connect(&m_vault, &VaultStore::groupsChanged, this, &VaultSidebarView::rebuild);
    connect(&m_vault, &VaultStore::collapsedGroupsChanged, this, &VaultSidebarView::rebuild);
    connect(&m_connections, &ConnectionStore::connectionsChanged, this, &VaultSidebarView::rebuild);
    // The state reports changes of other fields through the same signal; only the scope affects
    // what the rows show.
    connect(&m_state, &AppState::changed, this, [this](AppState::Field field) {
        if (field == AppState::Field::vaultScope) rebuild();
    });
    // The signals report later changes only, so the first rows are made here.
    rebuild();
}

VaultSidebarView::~VaultSidebarView() = default;

// One pass that relies on a group coming before its subgroups in `all`. With A, A's child B, B's
// child C, and D, where A and B are collapsed, A is shown and recorded, B and C are skipped as
// lying below A, and D is shown.
QList<VaultStore::Group> VaultSidebarView::visibleGroups(const QList<VaultStore::Group>& all,
                                                         const QSet<QString>& collapsed)
{
    QList<VaultStore::Group> shown;
    QList<QStringList> hiddenBelow;
    for (const VaultStore::Group& group : all) {
        const QStringList levels = splitGroupPath(group.path);
        const bool hidden = std::any_of(hiddenBelow.cbegin(), hiddenBelow.cend(), [&](const QStringList& above) {
            // The collapsed group must stay visible itself, or it could not be opened again.
            return levels != above && isPrefix(above, levels);
        });
        if (hidden) continue;
        shown.append(group);
        // A hidden collapsed group is never recorded, and need not be: the ancestor that hides it
        // hides everything below it as well.
        if (collapsed.contains(group.path)) hiddenBelow.append(levels);
    }
    return shown;
}

bool VaultSidebarView::hasSubgroups(const QString& path, const QList<VaultStore::Group>& all)
{
    const QStringList levels = splitGroupPath(path);
    // Looks at any depth, so a group counts as having subgroups even if `all` lists only a
    // grandchild.
    return std::any_of(all.cbegin(), all.cend(), [&](const VaultStore::Group& other) {
        return other.path != path && isPrefix(levels, splitGroupPath(other.path));
    });
}

// Walks all entries for each call, and rebuild() calls it once per shown group.
qsizetype VaultSidebarView::entryCount(const QString& path, const QList<VaultItem>& items)
{
    return std::count_if(items.cbegin(), items.cend(),
                         [&](const VaultItem& item) { return VaultBrowserFilter::groupContains(path, item.group); });
}

void VaultSidebarView::clearRows()
{
    // A row may be the one whose click or drop is being handled now.
    for (const QPointer<QWidget>& row : std::as_const(m_rows)) {
        // The pointer is null when the widget has already been destroyed elsewhere.
        if (!row) continue;
        m_layout->removeWidget(row);
        // deleteLater() leaves the widget alive until control is back in the event loop, so it is
        // hidden now to keep it from showing among the new rows.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
}

void VaultSidebarView::rebuild()
{
    clearRows();
    // Next position in the layout. Rows appear in the order they are added: filters, heading,
    // groups, empty state.
    int index = 0;
    auto add = [&](QWidget* row) {
        m_layout->insertWidget(index++, row);
        m_rows.append(row);
    };

    const QList<VaultItem>& items = m_vault.items();
    const QList<SSHConnection>& connections = m_connections.connections();
    const Scope& scope = m_state.vaultScope();
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    struct Filter {
        const char* symbol;
        QColor tint;
        QString title;
        qsizetype count;
        Scope scope;
        bool always;
    };
    // Order here is order on screen. The last field keeps a filter listed at a count of 0, which
    // holds for the first one only.
    const Filter filters[] = {
        {"lock.shield", secondary, VaultBrowserFilter::scopeTitle({Scope::Case::all, {}}), items.size(),
         {Scope::Case::all, {}}, true},
        {"clock.badge.exclamationmark", QColor(0xe8, 0x87, 0x1e),
         VaultBrowserFilter::scopeTitle({Scope::Case::needsRotation, {}}), vaultItemsNeedingRotation(items).size(),
         {Scope::Case::needsRotation, {}}, false},
        {"questionmark.folder", secondary, VaultBrowserFilter::scopeTitle({Scope::Case::unused, {}}),
         vaultItemsNotUsedAnywhere(items, connections).size(), {Scope::Case::unused, {}}, false},
        {"clock.arrow.circlepath", secondary, VaultBrowserFilter::scopeTitle({Scope::Case::recent, {}}),
         vaultItemsRecentlyUsed(items, 30).size(), {Scope::Case::recent, {}}, false},
    };
    for (const Filter& filter : filters) {
        if (!filter.always && filter.count == 0) continue;
        // The scope is copied into the callback, because the filters array is gone by the time of
        // a click.
        add(new VaultSmartFilterRow(QString::fromLatin1(filter.symbol), filter.tint, filter.title, filter.count,
                                    scope == filter.scope,
                                    [this, target = filter.scope] { m_state.setVaultScope(target); }, this));
    }

    // Both lists are needed: `shown` decides which rows exist, while `all` tells whether a group
    // has subgroups.
    const QList<VaultStore::Group> all = m_vault.allGroups();
    const QList<VaultStore::Group> shown = visibleGroups(all, m_vault.collapsedGroups());
    // The old heading is only scheduled for deletion, so the pointer would not be null yet.
    // Without this reset groupsHeading() could return it after the last group has gone.
    m_heading = nullptr;
    if (!shown.isEmpty()) {
        auto* heading = new QLabel(tr("Groups").toUpper(), this);
        heading->setObjectName(QStringLiteral("groupsHeading"));
        QFont caption2 = font();
        caption2.setPointSizeF(caption2.pointSizeF() * 0.78);
        caption2.setWeight(QFont::DemiBold);
        heading->setFont(caption2);
        heading->setForegroundRole(QPalette::PlaceholderText);
        heading->setContentsMargins(8, 10, 8, 2);
        m_heading = heading;
        add(heading);
    }
    for (const VaultStore::Group& group : shown) {
        VaultGroupRow::Look look;
        look.path = group.path;
        look.depth = group.depth;
        look.count = entryCount(group.path, items);
        // Asked of the full list: a collapsed group's children are missing from `shown`, yet its
        // row must still know that it has some.
        look.hasSubgroups = hasSubgroups(group.path, all);
        look.collapsed = m_vault.collapsedGroups().contains(group.path);
        look.current = scope == Scope::group(group.path);
        // A rebuild in the middle of a drag marks the target again on the new row.
        look.dropTarget = m_dropTarget == group.path;
        VaultGroupRow::Actions actions;
        // The callbacks below hold their own copy of the path, as they outlive this loop.
        const QString path = group.path;
        actions.onClick = [this, path] { m_state.setVaultScope(Scope::group(path)); };
        actions.onToggle = [this, path] { m_vault.toggleCollapsed(path); };
        actions.onMenu = [this, path](const QPoint& at) {
            // popup() returns at once, so the menu has to outlive this callback. Ownership is
            // released here and the menu deletes itself when it closes.
            QMenu* menu = groupMenu(path).release();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(at);
        };
        actions.onDragHover = [this, path](bool entered) {
            // Leaving clears only this row's claim: the drag may already be
            // over the next row.
            if (entered) setDropTarget(path);
            else if (m_dropTarget == path) setDropTarget(std::nullopt);
        };
        actions.onDrop = [this, path](const QStringList& texts) { return drop(path, texts); };
        add(new VaultGroupRow(look, std::move(actions), this));
    }

    // Reset for the same reason as the heading: the old block may still be awaiting deletion.
    m_empty = nullptr;
    // Depends on entries alone, so a vault that has groups but no entries shows this block below
    // the group rows.
    if (items.isEmpty()) {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("emptyState"));
        auto* column = new QVBoxLayout(empty);
        column->setContentsMargins(0, 24, 0, 24);
        column->setSpacing(8);
        auto* symbol = new QLabel(empty);
        symbol->setPixmap(VaultSymbols::icon(QStringLiteral("lock.shield")).pixmap(28, 28));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        auto* headline = new QLabel(tr("Vault is empty"), empty);
        QFont bold = headline->font();
        bold.setWeight(QFont::Bold);
        headline->setFont(bold);
        column->addWidget(headline, 0, Qt::AlignHCenter);
        auto* caption = new QLabel(tr("Store passwords, SSH keys, API tokens and secure notes. Everything lives in your "
                                      "keyring (this device only) and every access requires your login password."),
                                   empty);
        caption->setObjectName(QStringLiteral("emptyCaption"));
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        caption->setForegroundRole(QPalette::PlaceholderText);
        caption->setAlignment(Qt::AlignCenter);
        caption->setWordWrap(true);
        column->addWidget(caption);
        m_empty = empty;
        add(empty);
    }
}

// An empty optional equals no row's path, so passing it unmarks all rows.
void VaultSidebarView::setDropTarget(const std::optional<QString>& path)
{
    if (path == m_dropTarget) return;
    m_dropTarget = path;
    for (VaultGroupRow* row : groupRows()) row->setDropTarget(m_dropTarget == row->look().path);
}

bool VaultSidebarView::drop(const QString& path, const QStringList& texts)
{
    // Cleared before the moves, because a rebuild set off by a move copies the current target into
    // the new rows.
    setDropTarget(std::nullopt);
    bool anyId = false;
    for (const QString& text : texts) {
        const QUuid id = QUuid::fromString(text.trimmed());
        // Text that does not parse as an id gives a null id and is skipped. Dropping "hello" along
        // with one valid id makes one move and returns true.
        if (id.isNull()) continue;
        // Set for any well-formed id; the result does not tell whether the vault holds such an
        // entry.
        anyId = true;
        m_vault.moveItem(id, path);
    }
    return anyId;
}

void VaultSidebarView::moveToTopLevel(const QString& path)
{
    const QStringList levels = splitGroupPath(path);
    // A path with a single level is at the top already.
    if (levels.size() < 2) return;
    m_vault.moveGroup(path, std::nullopt);
    // The new path is the last level alone: a group C inside B inside A becomes plain C. The state
    // gets both the old and the new path, after the vault has made the move.
    m_state.followVaultGroupChange(path, joinGroupPath({levels.last()}));
}

std::unique_ptr<QMenu> VaultSidebarView::groupMenu(const QString& path)
{
    // The menu has no parent widget, so the returned pointer is its only owner.
    auto menu = std::make_unique<QMenu>();
    // Binds a host action to this path by copying both, so the menu depends on neither argument
    // staying alive. An action the host left unset gives a menu item that does nothing.
    auto call = [](const std::function<void(const QString&)>& action, const QString& p) {
        return [action, p] {
            if (action) action(p);
        };
    };
    menu->addAction(tr("New Entry Here…"), this, call(m_actions.onNewEntry, path));
    menu->addAction(tr("New Subgroup…"), this, call(m_actions.onNewSubgroup, path));
    menu->addAction(tr("Import from Another App…"), this, call(m_actions.onImport, path));
    menu->addSeparator();
    menu->addAction(tr("Rename…"), this, call(m_actions.onRenameGroup, path));
    // The same limit as in moveToTopLevel(), so the item is offered only where it has an effect.
    if (splitGroupPath(path).size() >= 2)
        menu->addAction(tr("Move to Top Level"), this, [this, path] { moveToTopLevel(path); });
    menu->addAction(tr("Delete"), this, call(m_actions.onDeleteGroup, path));
    return menu;
}

QList<VaultSmartFilterRow*> VaultSidebarView::smartRows() const
{
    QList<VaultSmartFilterRow*> rows;
    // The cast yields null for other kinds of row and for rows already destroyed, so both are left
    // out.
    for (const QPointer<QWidget>& row : m_rows)
        if (auto* smart = qobject_cast<VaultSmartFilterRow*>(row.data())) rows.append(smart);
    return rows;
}

QList<VaultGroupRow*> VaultSidebarView::groupRows() const
{
    QList<VaultGroupRow*> rows;
    for (const QPointer<QWidget>& row : m_rows)
        if (auto* group = qobject_cast<VaultGroupRow*>(row.data())) rows.append(group);
    return rows;
}

// Null also for a group that exists but lies below a collapsed one, since only shown groups have
// rows.
VaultGroupRow* VaultSidebarView::groupRow(const QString& path) const
{
    for (VaultGroupRow* row : groupRows())
        if (row->look().path == path) return row;
    return nullptr;
}

QLabel* VaultSidebarView::groupsHeading() const
{
    return m_heading;
}

QWidget* VaultSidebarView::emptyState() const
{
    return m_empty;
}

} // namespace vorel
