/*
 * Carries out the vault commands of the sidebar's menus and answers the requests that other views
 * leave in AppState. Both ways end in the same methods, which open a dialog, hand an editor
 * request to AppState or start the import. The host is both the parent of this object and the
 * place where dialogs open.
 */
#include "Sidebar/SidebarVaultActions.h"

#include "Core/GroupPath.h"
#include "Sidebar/GroupNameDialog.h"
#include "Sidebar/SidebarBackupFlow.h"
#include "Sidebar/SidebarView.h"
#include "Sidebar/SidebarVaultImport.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"

#include <QMenu>

namespace vorel {

SidebarVaultActions::SidebarVaultActions(AppState& state, VaultStore* vault, SidebarBackupFlow* backup,
                                         SidebarVaultImport* import, QWidget* host)
    : QObject(host), m_state(state), m_vault(vault), m_backup(backup), m_import(import), m_host(host)
{
    // The field travels as an int because the header only forward-declares AppState and so cannot
    // name its nested enum.
    connect(&state, &AppState::changed, this, [this](AppState::Field field) { stateChanged(int(field)); });
}

void SidebarVaultActions::populate(QMenu& menu)
{
    for (const VaultKind kind : {VaultKind::password, VaultKind::sshKey, VaultKind::apiKey, VaultKind::note})
        menu.addAction(tr("New %1…").arg(title(kind)), this, [this, kind] { newVaultEntry(kind); });
    menu.addAction(tr("New Group…"), this, [this] { openNewGroup(); });
    menu.addSeparator();
    menu.addAction(tr("Export Vault…"), m_backup, &SidebarBackupFlow::startVaultExport);
    menu.addAction(tr("Import…"), m_backup, &SidebarBackupFlow::chooseBackupFile);
    menu.addAction(tr("Import from Another App…"), this, [this] { importFromOtherApp(QStringLiteral("General")); });
}

void SidebarVaultActions::newVaultEntry(VaultKind kind)
{
    const AppState::VaultScope& scope = m_state.vaultScope();
    const QString group = scope.value == AppState::VaultScope::Case::group ? scope.groupPath : QStringLiteral("General");
    // The new UUID makes two requests for the same kind and group distinct.
    m_state.setVaultEditor(AppState::VaultEditorRequest{QUuid::createUuid(), std::nullopt, kind, group});
}

GroupNameDialog* SidebarVaultActions::openNewGroup()
{
    // The sidebar's own dialog, with its help text, acting on vault groups.
    if (auto* sidebar = qobject_cast<SidebarView*>(m_host)) return sidebar->openNewGroup(SidebarView::GroupStore::vault);
    // Any other host gets a plain dialog without the help text.
    auto* dialog = new GroupNameDialog({tr("New Group"), QString(), tr("Group name"), tr("Create")}, QString(), true,
                                       m_host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &GroupNameDialog::submitted, this, [this](const QString& text) {
        // Text without a single level, such as a lone slash, creates nothing. The vault is checked
        // at this point because it may have gone while the dialog was open.
        if (m_vault && !splitGroupPath(text).isEmpty()) m_vault->createGroup(text);
    });
    dialog->open();
    return dialog;
}

void SidebarVaultActions::importFromOtherApp(const QString& groupPath)
{
    m_import->start(groupPath);
}

void SidebarVaultActions::stateChanged(int field)
{
    switch (AppState::Field(field)) {
    case AppState::Field::vaultNewGroupRequest:
        if (!m_state.vaultNewGroupRequest()) return;
        // The request is withdrawn before it is carried out. If the withdrawal signals a change in
        // turn, that call finds nothing pending and returns.
        m_state.setVaultNewGroupRequest(false);
        openNewGroup();
        return;
    case AppState::Field::vaultImportRequest:
        if (const std::optional<QString> group = m_state.vaultImportRequest()) {
            m_state.setVaultImportRequest(std::nullopt);
            importFromOtherApp(*group);
        }
        return;
    default: return;
    }
}

} // namespace vorel
