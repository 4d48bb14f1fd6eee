#pragma once

#include "Core/ConnectionKinds.h"

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTabBar;
class QToolButton;

namespace vorel {

class AppState;
class ConnectionStore;
class SidebarVaultActions;
class SidebarVaultImport;
class ConnectionTreeModel;
class ConnectionTreeView;
class GroupNameDialog;
class KeyringWorker;
class SidebarBackupFlow;
class VaultStore;
class SessionStatusSource;
class SidebarState;
class VaultSidebarView;

// The sidebar column of the main window: the tab switch, the search bar with
// the address switch, the kind chips, the tree of saved connections, and the
// bottom bar. It changes data only through the connection store and the
// sidebar state; what belongs to other parts of the window (sessions, the
// connection editor) it asks for through its signals.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(ConnectionStore* store, SidebarState* state, QWidget* parent = nullptr);
    ~SidebarView() override;

    // The open sessions the rows show; none shows every connection closed.
    void setSessionSource(SessionStatusSource* source);

    // The vault whose entries backups carry; none leaves the vault out.
    void setVaultStore(VaultStore* vault);
    // The vault's group tree (the Vault tab's list), once the state is set.
    VaultSidebarView* vaultPane() const;
    void setKeyring(KeyringWorker* keyring);
    // The application's state, which the vault tab's commands act through;
    // call after setVaultStore. Turns the Vault tab on: the tab switch
    // follows the state's sidebar tab, and the tab shows the vault's groups.
    void setAppState(AppState* state);
    SidebarVaultActions* vaultActions() const { return m_vaultActions; }
    SidebarVaultImport* vaultImport() const { return m_vaultImport; }
    // Import and export of connections, behind the list menu's items.
    SidebarBackupFlow* backupFlow() const { return m_backup; }
    QProgressBar* backupBusyIndicator() const { return m_backupBusy; }

    ConnectionTreeModel* model() const { return m_model; }
    ConnectionTreeView* treeView() const { return m_tree; }
    QLineEdit* searchField() const { return m_search; }
    QToolButton* hideHostsButton() const { return m_eye; }
    QToolButton* newConnectionButton() const { return m_newButton; }
    QToolButton* moreButton() const { return m_moreButton; }
    QWidget* emptyHint() const { return m_emptyHint; }
    QWidget* kindChipRow() const { return m_chipRow; }
    // The chip of a kind while it is shown, else null.
    QToolButton* kindChip(ConnectionProtocol kind) const;

    // Which groups a group dialog acts on.
    enum class GroupStore { connections, vault };

    // The group dialogs, window-modal and opened with open(); each returns
    // the dialog it opened.
    GroupNameDialog* openRenameGroup(const QString& path, GroupStore target = GroupStore::connections);
    GroupNameDialog* openNewSubgroup(const QString& parentPath, GroupStore target = GroupStore::connections);
    GroupNameDialog* openNewGroup(GroupStore target = GroupStore::connections);
    GroupNameDialog* openCreateAndMove(const QUuid& connectionId);
    QWidget* openDeleteGroup(const QString& path, GroupStore target = GroupStore::connections);
    // The confirmation before a saved connection is deleted; null when the id names none.
    QWidget* openDeleteConnection(const QUuid& connectionId);

    // The context menus, built for the current state. The caller owns them.
    std::unique_ptr<QMenu> groupMenu(const QString& path, int depth);
    std::unique_ptr<QMenu> connectionMenu(const QUuid& connectionId);
    std::unique_ptr<QMenu> listMenu();

Q_SIGNALS:
    void newConnectionRequested();
    void newLocalTerminalRequested();
    void newConnectionInGroupRequested(const QString& groupPath);
    void editRequested(const QUuid& connectionId);
    // A double-click: bring the first open session of the record forward, else open one.
    void openOrFocusRequested(const QUuid& connectionId);
    // "Connect" and "New session": always one more session of the record.
    void openRequested(const QUuid& connectionId);
    // The session's files ("Open Files (SFTP)" and the row's folder button), or a window of them.
    void openFilesRequested(const QUuid& connectionId);
    void openFilesWindowRequested(const QUuid& connectionId);
    void focusSessionRequested(const QUuid& sessionId);
    // Not forced: a connected session asks for confirmation first.
    void closeSessionRequested(const QUuid& sessionId);

private:
    void buildLayout();
    void attachVaultPane(AppState* state);
    void showTab(int tab);
    void renameGroup(GroupStore target, const QString& oldPath, const QString& newPath);
    void deleteVaultGroup(const QString& path);
    void populateListMenu(QMenu& menu);
    void updateChips();
    void updateEmptyHint();
    void updateEye();
    void showMenu(const QModelIndex& index, const QPoint& globalPos);
    void chooseCustomIcon(const QUuid& connectionId);

    ConnectionStore* m_store;
    SidebarState* m_state;
    AppState* m_appState = nullptr;
    QWidget* m_vaultScroll = nullptr;
    VaultSidebarView* m_vaultPane = nullptr;
    ConnectionTreeModel* m_model;
    SidebarBackupFlow* m_backup;
    VaultStore* m_vault = nullptr;
    SidebarVaultActions* m_vaultActions = nullptr;
    SidebarVaultImport* m_vaultImport = nullptr;
    QProgressBar* m_backupBusy = nullptr;
    QPointer<SessionStatusSource> m_sessions;
    QTabBar* m_tabs = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_eye = nullptr;
    QWidget* m_chipRow = nullptr;
    QHash<int, QToolButton*> m_chips;
    ConnectionTreeView* m_tree = nullptr;
    QWidget* m_emptyHint = nullptr;
    QToolButton* m_newButton = nullptr;
    QToolButton* m_moreButton = nullptr;
    std::unique_ptr<QMenu> m_moreMenu;
};

} // namespace vorel
