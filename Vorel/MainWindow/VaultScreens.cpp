/*
 * Keeps the browser page in the content stack and the editor sheet in step with the central state.
 * The constructor presents both once, so a state set earlier is honoured; stateChanged() then
 * reruns the one whose field changed. Both compare what is wanted with what is open, so a repeated
 * call builds nothing twice. A browser action writes an editor request into the state, and the
 * change notice for it opens the sheet here.
 */
#include "MainWindow/VaultScreens.h"

#include "Core/ConnectionStore.h"
#include "State/AppState.h"
#include "Vault/VaultStore.h"
#include "Vault/Views/VaultBrowserView.h"
#include "Vault/Views/VaultItemEditor.h"

#include <QDialog>
#include <QStackedWidget>

namespace vorel {

VaultScreens::VaultScreens(QWidget& window, AppState& state, VaultStore& vault, ConnectionStore& connections,
                           QStackedWidget& content)
    : QObject(&window)
    , m_window(window)
    , m_state(state)
    , m_vault(vault)
    , m_connections(connections)
    , m_content(content)
{
    presentBrowser();
    presentEditor();
}

VaultScreens::~VaultScreens()
{
    // The finished handler uses members that are already gone when the QObject base class would
    // drop the connection.
    if (m_editor) m_editor->disconnect(this);
}

void VaultScreens::stateChanged(int field)
{
    switch (AppState::Field(field)) {
    case AppState::Field::sidebarTab: presentBrowser(); break;
    case AppState::Field::vaultEditor: presentEditor(); break;
    default: break;
    }
}

void VaultScreens::presentBrowser()
{
    const bool wanted = m_state.sidebarTab() == AppState::SidebarTab::vault;
    if (!wanted) {
        m_content.setCurrentIndex(0);
        if (m_browser) {
            m_browser->hide();
            // Deferred, so that a call still running inside the browser can return first.
            m_browser->deleteLater();
            m_browser = nullptr;
        }
        return;
    }
    if (m_browser) return;
    AppState* state = &m_state;
    VaultBrowserView::Actions actions;
    actions.onEdit = [state](const VaultItem& item) {
        // The new id makes a second edit of the same item count as a new request.
        state->setVaultEditor(AppState::VaultEditorRequest{QUuid::createUuid(), item, item.kind, item.group});
    };
    actions.onNew = [state](const QString& group) {
        state->setVaultEditor(AppState::VaultEditorRequest{QUuid::createUuid(), std::nullopt, VaultKind::password, group});
    };
    m_browser = new VaultBrowserView(m_vault, m_state, m_connections, std::move(actions), &m_content);
    m_content.addWidget(m_browser);
    m_content.setCurrentWidget(m_browser);
}

void VaultScreens::presentEditor()
{
    const auto& request = m_state.vaultEditor();
    if (m_editor) {
        if (request && request->id == m_editorRequestId) return;
        // A newer request replaces the open sheet; a cleared one closes it.
        QDialog* old = m_editor;
        // Disconnected first, so reject() does not run the finished handler; the two fields are
        // reset by hand instead.
        old->disconnect(this);
        old->reject();
        m_editor = nullptr;
        m_editorRequestId = QUuid();
    }
    if (!request) return;
    auto* editor = new VaultItemEditor(m_vault, request->item, request->kind, request->group, &m_window);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    const QUuid id = request->id;
    // However it closes, the request is over.
    connect(editor, &QDialog::finished, this, [this, id] {
        m_editor = nullptr;
        m_editorRequestId = QUuid();
        // The id check keeps a closing sheet from clearing a newer request. The fields are reset
        // before this, since the state change may lead back into presentEditor().
        if (m_state.vaultEditor() && m_state.vaultEditor()->id == id) m_state.setVaultEditor(std::nullopt);
    });
    m_editor = editor;
    m_editorRequestId = id;
    editor->open();
}

} // namespace vorel
