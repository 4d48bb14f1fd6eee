#pragma once

#include "Vault/VaultItem.h"

#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;

namespace vorel {

class AppState;
class GroupNameDialog;
class SidebarBackupFlow;
class SidebarVaultImport;
class VaultStore;

// The sidebar's commands on the vault tab: new entries of each kind, a new
// group, the vault's backup export and import, and the import of another
// password manager's export. It also answers the vault views' requests for
// a new group and for an import (AppState's vaultNewGroupRequest and
// vaultImportRequest).
class SidebarVaultActions : public QObject {
    Q_OBJECT
public:
    SidebarVaultActions(AppState& state, VaultStore* vault, SidebarBackupFlow* backup, SidebarVaultImport* import,
                        QWidget* host);

    // The vault items of the list menu and the bottom bar's menu, in order.
    void populate(QMenu& menu);

    // The group of the vault list's current scope, else "General".
    void newVaultEntry(VaultKind kind);
    GroupNameDialog* openNewGroup();
    void importFromOtherApp(const QString& groupPath);

private:
    void stateChanged(int field);

    AppState& m_state;
    QPointer<VaultStore> m_vault;
    SidebarBackupFlow* m_backup;
    SidebarVaultImport* m_import;
    QWidget* m_host;
};

} // namespace vorel
