/*
 * Keeps one vault picker sheet in step with the central state's quick-pick target: follow() opens
 * it when a target is set and closes it when the target is cleared. However the sheet ends, its
 * finished signal clears the target, so state and screen agree again.
 */
#include "MainWindow/VaultQuickPickPresenter.h"

#include "MainWindow/DetachedSessionWindow.h"
#include "State/AppState.h"
#include "Vault/Views/VaultQuickPickView.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vorel {

VaultQuickPickPresenter::VaultQuickPickPresenter(AppState& state, VaultStore* vault, QWidget* mainWindow)
    : QObject(mainWindow), m_state(state), m_vault(vault), m_mainWindow(mainWindow)
{
}

VaultQuickPickPresenter::~VaultQuickPickPresenter()
{
    if (m_sheet) {
        // Disconnected first, so nothing the sheet emits while it is being destroyed reaches this
        // half-destroyed presenter.
        m_sheet->disconnect(this);
        delete m_sheet;
    }
}

VaultQuickPickView* VaultQuickPickPresenter::picker() const
{
    return m_view;
}

QDialog* VaultQuickPickPresenter::sheet() const
{
    return m_sheet;
}

void VaultQuickPickPresenter::follow()
{
    const std::optional<AppState::QuickPickTarget> target = m_state.vaultQuickPick();
    if (!target) {
        if (m_sheet) m_sheet->close();
        return;
    }
    // A sheet that is already up is kept as it is, even if the target has changed.
    if (m_sheet || !m_vault) return;

    QWidget* host = m_mainWindow;
    std::shared_ptr<TerminalSession> session;
    // A target with an id means a detached window: its session is found by id and its window
    // becomes the host. If no such window is found, the main window stays the host.
    if (const std::optional<QUuid> id = target->detachedSessionId) {
        for (const AppState::SessionPtr& candidate : m_state.sessions())
            if (candidate->id() == *id) {
                session = candidate;
                break;
            }
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* detached = qobject_cast<DetachedSessionWindow*>(window); detached && detached->sessionId() == *id)
                host = detached;
    } else {
        session = m_state.selectedSession();
    }

    m_sheet = new QDialog(host, Qt::Sheet);
    m_sheet->setObjectName(QStringLiteral("VaultQuickPickSheet"));
    m_sheet->setWindowTitle(tr("Paste from Vault"));
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(m_sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new VaultQuickPickView(*m_vault, session, m_state.hideHosts(), m_sheet);
    layout->addWidget(m_view);
    // The view may still be on the stack when it says it is done.
    connect(m_view, &VaultQuickPickView::dismissed, m_sheet, [sheet = m_sheet] {
        if (!sheet) return;
        sheet->hide();
        // The sheet disappears at once, but reject() waits for the event loop, and with it the
        // finished signal and the deletion on close.
        QMetaObject::invokeMethod(sheet, &QDialog::reject, Qt::QueuedConnection);
    });
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet) m_sheet->hide();
        // Cleared here so that picker() stops returning the view of a sheet that has finished.
        m_view = nullptr;
        m_state.setVaultQuickPick(std::nullopt);
    });
    m_sheet->open();
    m_view->searchField()->setFocus();
}

} // namespace vorel
