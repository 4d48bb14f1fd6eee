// The sidebar's vault tab: the tab switch bound to the central state, the
// vault's group tree in place of the connections, and the group dialogs
// acting on vault groups.
#include "Sidebar/SidebarView.h"

#include "Core/ConnectionStore.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/SidebarVaultActions.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/VaultSidebarView.h"

#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

namespace vorel {

// Takes effect once: the first call with a state and a vault builds the pane, and later calls
// return at the guard, so the signal connections below are never doubled. The vault must be set
// first because the pane takes it by reference.
void SidebarView::attachVaultPane(AppState* state)
{
    if (m_appState || !state || !m_vault) return;
    m_appState = state;

    VaultSidebarView::Actions actions;
    actions.onRenameGroup = [this](const QString& path) { openRenameGroup(path, GroupStore::vault); };
    actions.onNewSubgroup = [this](const QString& path) { openNewSubgroup(path, GroupStore::vault); };
    actions.onDeleteGroup = [this](const QString& path) { openDeleteGroup(path, GroupStore::vault); };
    // A new entry opens no dialog here; it is a request placed in the state, with a fresh id, no
    // existing entry and the clicked group's path.
    actions.onNewEntry = [state](const QString& path) {
        state->setVaultEditor(AppState::VaultEditorRequest{QUuid::createUuid(), std::nullopt, VaultKind::password, path});
    };
    actions.onImport = [this](const QString& path) {
        if (m_vaultActions) m_vaultActions->importFromOtherApp(path);
    };

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vaultScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_vaultPane = new VaultSidebarView(*m_vault, *state, *m_store, std::move(actions), scroll);
    scroll->setWidget(m_vaultPane);
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Relies on the column layout already existing and being a QVBoxLayout. The pane goes directly
    // below the empty hint: with the hint at index 4, it is inserted at 5.
    column->insertWidget(column->indexOf(m_emptyHint) + 1, scroll, 1);
    m_vaultScroll = scroll;

    m_tabs->setTabEnabled(1, true);
    // The tab bar and the state update each other. A click writes the state, whose change arrives
    // below with the index already equal, so the exchange ends there.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_appState->setSidebarTab(index == 1 ? AppState::SidebarTab::vault : AppState::SidebarTab::connections);
        showTab(index);
    });
    connect(state, &AppState::changed, this, [this](AppState::Field field) {
        if (field != AppState::Field::sidebarTab) return;
        const int index = m_appState->sidebarTab() == AppState::SidebarTab::vault ? 1 : 0;
        if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
    });
    const int index = state->sidebarTab() == AppState::SidebarTab::vault ? 1 : 0;
    m_tabs->setCurrentIndex(index);
    // Called explicitly because setCurrentIndex emits nothing when the index is already current,
    // as with tab 0 at startup.
    showTab(index);
}

VaultSidebarView* SidebarView::vaultPane() const
{
    return m_vaultPane;
}

void SidebarView::showTab(int tab)
{
    // Without a vault pane, tab 1 still shows the connection tree, so the column is not left
    // blank.
    const bool vault = tab == 1 && m_vaultScroll;
    m_tree->setHidden(vault);
    if (m_vaultScroll) m_vaultScroll->setVisible(vault);
    updateChips();
    updateEmptyHint();
}

void SidebarView::renameGroup(GroupStore target, const QString& oldPath, const QString& newPath)
{
    if (target == GroupStore::connections) {
        m_store->renameGroup(oldPath, newPath);
        return;
    }
    if (!m_vault) return;
    m_vault->renameGroup(oldPath, newPath);
    if (m_appState) m_appState->followVaultGroupChange(oldPath, newPath);
}

void SidebarView::deleteVaultGroup(const QString& path)
{
    if (!m_vault) return;
    m_vault->deleteGroup(path);
    // No new path means the group is gone, where a rename passes the new one.
    if (m_appState) m_appState->followVaultGroupChange(path, std::nullopt);
}

} // namespace vorel
