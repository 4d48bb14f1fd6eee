#pragma once

#include "State/AppState.h"
#include "Vault/VaultItem.h"
#include "Vault/VaultStore.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace vorel {

class ConnectionStore;
class VaultGroupRow;
class VaultSmartFilterRow;

// The sidebar's vault tab: the smart filters ("All Items" and, while they
// list anything, "Needs Rotation", "Not Used Anywhere", "Recently Used"), the
// tree of vault groups with entry counts, and the empty state. A click sets
// the scope the browser lists; entry cards dropped on a group move there.
// Prompts, confirmations and imports are the host's, through its actions;
// the pane itself only collapses groups, moves entries and moves groups to
// the top level. Everything is worked out anew from the stores on each change.
class VaultSidebarView : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString&)> onRenameGroup;
        std::function<void(const QString&)> onNewSubgroup;
        std::function<void(const QString&)> onDeleteGroup;
        std::function<void(const QString&)> onNewEntry;
        std::function<void(const QString&)> onImport;
    };

    // The stores and the state outlive the view.
    VaultSidebarView(VaultStore& vault, AppState& state, ConnectionStore& connections, Actions actions,
                     QWidget* parent = nullptr);
    ~VaultSidebarView() override;

    // The groups shown: those of `all` in order, without those below a
    // collapsed group.
    static QList<VaultStore::Group> visibleGroups(const QList<VaultStore::Group>& all,
                                                  const QSet<QString>& collapsed);
    static bool hasSubgroups(const QString& path, const QList<VaultStore::Group>& all);
    // Entries of the group and of every group below it.
    static qsizetype entryCount(const QString& path, const QList<VaultItem>& items);

    const std::optional<QString>& dropTarget() const { return m_dropTarget; }
    // The texts dropped on a group, as the group row hands them in: entries
    // whose ids they are move there. True when at least one was an id.
    bool drop(const QString& path, const QStringList& texts);
    void moveToTopLevel(const QString& path);
    // The menu of a group row. The caller owns it.
    std::unique_ptr<QMenu> groupMenu(const QString& path);

    QList<VaultSmartFilterRow*> smartRows() const;
    QList<VaultGroupRow*> groupRows() const;
    VaultGroupRow* groupRow(const QString& path) const;
    QLabel* groupsHeading() const;
    // The "Vault is empty" block while it is shown, else null.
    QWidget* emptyState() const;

private:
    void rebuild();
    void setDropTarget(const std::optional<QString>& path);
    void clearRows();

    VaultStore& m_vault;
    AppState& m_state;
    ConnectionStore& m_connections;
    Actions m_actions;
    std::optional<QString> m_dropTarget;
    QVBoxLayout* m_layout = nullptr;
    QList<QPointer<QWidget>> m_rows;
    QPointer<QLabel> m_heading;
    QPointer<QWidget> m_empty;
};

} // namespace vorel
