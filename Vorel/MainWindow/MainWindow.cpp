/*
 * Assembles the main window and turns requests in the central state into sheets, prompts and
 * overlays. Views write to AppState, its changed signal reaches onStateChanged() and the sheet
 * presenters, and a present function compares the state with what is on screen, then opens, keeps
 * or closes it. When a sheet ends, its handler writes the answer back, which ends the request.
 * While the application is locked these requests wait in the state, and
 * presentWhatWaitedForTheLock() takes them up after unlocking. Work that needs a visible window
 * starts once, after the first show.
 */
#include "MainWindow/MainWindow.h"

#include "State/AppState.h"
#include "Core/AppLock.h"
#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/UserDefaults.h"
#include "Editor/ConnectionEditorDialog.h"
#include "MainWindow/AppLockGuard.h"
#include "MainWindow/AppLockOverlay.h"
#include "MainWindow/AppSessionStatus.h"
#include "MainWindow/BackupSheet.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/KeyboardHandBack.h"
#include "MainWindow/AppShortcuts.h"
#include "Assistant/HistoryStore.h"
#include "Assistant/VorelGateway.h"
#include "MainWindow/AboutView.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/QuickSwitcherView.h"
#include "MainWindow/VaultQuickPickPresenter.h"
#include "MainWindow/DetailArea.h"
#include "State/AssistantConversations.h"
#include "MainWindow/MainToolbar.h"
#include "MainWindow/ProductSheets.h"
#include "MainWindow/SSHPasswordPrompt.h"
#include "MainWindow/VaultScreens.h"
#include "Sessions/TerminalSession.h"
#include "SessionArea/TerminalContainerView.h"
#include "Sidebar/SidebarState.h"
#include "Sidebar/SidebarView.h"
#include "Vault/VaultStore.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <utility>

namespace vorel {

// The order matters: the sidebar, session area and conversations come before the objects that take
// them, and the state's signal is connected after the views its handlers use exist. The prompts
// come last, because they may open at once.
MainWindow::MainWindow(const AppEnvironment& environment, QWidget* parent)
    : QMainWindow(parent)
    , m_environment(environment)
{
    setWindowTitle(QStringLiteral("Vorel"));
    setMinimumSize(900, 560);
    AppState* state = m_environment.appState;
    // Without a state or a connection store the window stays empty: nothing is wired and the view
    // pointers are not filled, so code that can still run then, such as the show and resize
    // handlers and the destructor, has to check them.
    if (!state || !m_environment.connections) {
        setCentralWidget(new QWidget(this));
        return;
    }

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_sidebarState = new SidebarState(this);
    m_sidebar = new SidebarView(m_environment.connections, m_sidebarState, m_splitter);
    m_sidebar->setVaultStore(m_environment.vault);
    m_sidebar->setKeyring(m_environment.keyring);
    m_sidebar->setAppState(state);
    m_sidebar->setMinimumWidth(240);
    m_sidebar->setMaximumWidth(360);
    m_sessionStatus = new AppSessionStatus(*state, this);
    m_sidebar->setSessionSource(m_sessionStatus);
    m_sessionArea = new TerminalContainerView(*state, m_environment.connections, m_splitter);
    m_gateway = new VorelGateway(this);
    m_conversations = new AssistantConversations(*state, *m_gateway, this);
    // The vault browser, while the sidebar shows the vault, covers the detail area.
    auto* content = new QStackedWidget(m_splitter);
    m_detail = new DetailArea(*state, m_environment.history, *m_conversations, m_sessionArea, content);
    content->addWidget(m_detail);
    // The sidebar becomes pane 0 and the stack pane 1; the stretch factors and start sizes below
    // go by these positions. With factors 0 and 1, extra width goes to the detail side.
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(content);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({280, 1000});
    setCentralWidget(m_splitter);
    // Set by hand once, since the signal connected further down tells only of later changes.
    m_sidebar->setVisible(state->sidebarVisible());

    m_toolbar = new MainToolbar(*state, this);
    addToolBar(Qt::TopToolBarArea, m_toolbar);

    m_toast = new QLabel(m_splitter);
    m_toast->setObjectName(QStringLiteral("Toast"));
    m_toast->setTextFormat(Qt::PlainText);
    m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_toast->setStyleSheet(QStringLiteral("QLabel { background-color: palette(window); color: palette(window-text); "
                                          "border: 1px solid rgba(128,128,128,60); border-radius: 16px; "
                                          "padding: 9px 14px; }"));
    m_toast->hide();

    m_productSheets = new ProductSheets(*this, m_environment, m_sessionArea, m_splitter);
    m_vaultQuickPick = new VaultQuickPickPresenter(*state, m_environment.vault, this);

    // Needs the sidebar, its state and the splitter, which all exist by now.
    wireSidebar();
    if (m_environment.vault) {
        m_vaultScreens = new VaultScreens(*this, *state, *m_environment.vault, *m_environment.connections, *content);
    }
    m_detached = new DetachedWindows(*state, m_environment.themes, this);
    m_detached->setPanelSources(m_environment.history, m_conversations);
    // The state calls this hook through a captured window pointer, so the destructor has to clear
    // it.
    state->openDetachedWindow = [this](const QUuid& id) { m_detached->open(id); };
    // Makes itself a child of this window and is deleted with it, so no member holds it.
    new KeyboardHandBack(*this, [this](QWidget& window) { focusSessionIn(window); });
    CommandContext commands;
    commands.state = state;
    commands.vault = m_environment.vault;
    // Looks the selection up at each call, so a menu command acts on the session selected at that
    // moment.
    commands.session = [state] { return state->selectedSession(); };
    commands.openWindow = m_environment.openWindow;
    m_menuBar = new AppMenuBar(commands, this);
    setMenuBar(m_menuBar);
    // Quit stays usable behind the lock screen.
    if (QAction* quit = m_menuBar->action(QStringLiteral("quit")))
        quit->setProperty(AppLockGuard::allowedWhileLockedProperty, true);
    // Detached windows get the same menus, acting on their own session.
    m_detached->setCommandContext(commands);
    // One signal serves three receivers. While locked, onStateChanged() returns by itself, the
    // product sheets are not told, and the vault screens hear of a changed sidebar tab but of
    // nothing else.
    connect(state, &AppState::changed, this, [this](AppState::Field field) {
        onStateChanged(int(field));
        // While locked no sheet opens; they are presented once unlocked.
        if (!isLocked()) m_productSheets->stateChanged(int(field));
        if (m_vaultScreens && (!isLocked() || field == AppState::Field::sidebarTab))
            m_vaultScreens->stateChanged(int(field));
    });
    if (AppLock* lock = m_environment.appLock; lock && lock->isLocked()) {
        // Sheets and the start task wait until the user has unlocked.
        m_lockOverlay = new AppLockOverlay(*lock, m_environment.authenticator, this);
        // Taken up on unlocking, which is why the calls at the end of the constructor are skipped
        // here.
        connect(lock, &AppLock::unlocked, this, &MainWindow::presentWhatWaitedForTheLock);
        return;
    }
    // A request made before this window existed gave it no signal, so the state is asked directly.
    // With nothing requested these calls do nothing.
    presentConnectionPrompt();
    presentServerPrompt();
    presentCloseConfirmation();
}

bool MainWindow::isLocked() const
{
    return m_environment.appLock && m_environment.appLock->isLocked();
}

AppLockOverlay* MainWindow::lockOverlay() const
{
    // Null as soon as the lock is open, even if the overlay object still exists.
    return isLocked() ? m_lockOverlay.data() : nullptr;
}

// Changes that came while locked were dropped by onStateChanged(), but the requests still stand in
// the state. The functions called here read it again, so one without a request opens nothing. The
// terminal is given the keyboard last.
void MainWindow::presentWhatWaitedForTheLock()
{
    presentConnectionPrompt();
    presentServerPrompt();
    presentCloseConfirmation();
    presentBackupSheet();
    if (m_vaultScreens) m_vaultScreens->stateChanged(int(AppState::Field::vaultEditor));
    m_vaultQuickPick->follow();
    for (const auto field : {AppState::Field::showSettings, AppState::Field::feedbackSheet, AppState::Field::showWhatsNew})
        m_productSheets->stateChanged(int(field));
    // Set when the window was shown while locked. If it has not been shown yet, the flag is false
    // and showEvent() starts the task later.
    if (m_startTaskQueued) runStartTask();
    if (auto session = m_environment.appState->selectedSession()) session->focusTerminal();
}

MainWindow::~MainWindow()
{
    // Sheets answer nothing on the way out; the state outlives the window.
    if (m_environment.appState) m_environment.appState->openDetachedWindow = nullptr;
    // Deleted by hand while this object is still whole; as an ordinary child it would go after the
    // window's members had been destroyed.
    delete m_detached;
    m_detached = nullptr;
    for (SSHPasswordPrompt* prompt : {m_connectionPrompt.data(), m_serverPrompt.data()}) {
        // Cuts the handlers that would write a cancel into the state while the sheets are torn
        // down.
        if (prompt) prompt->disconnect(this);
    }
    if (m_closeConfirmation) m_closeConfirmation->disconnect(this);
    if (m_editor) m_editor->disconnect(this);
}

// The sidebar names records and sessions by id, and these handlers look the id up when the signal
// arrives. If the record or session has gone meanwhile, nothing happens.
void MainWindow::wireSidebar()
{
    AppState& state = *m_environment.appState;
    ConnectionStore* store = m_environment.connections;
    // Returns a copy, so the caller's record stays valid even if opening it changes the store's
    // list.
    auto record = [store](const QUuid& id) -> std::optional<SSHConnection> {
        for (const SSHConnection& connection : store->connections()) {
            if (connection.id == id) return connection;
        }
        return std::nullopt;
    };
    connect(m_sidebar, &SidebarView::newConnectionRequested, this,
        [this] { openEditor(EditorTarget::newConnection()); });
    connect(m_sidebar, &SidebarView::newLocalTerminalRequested, this,
        [this] { m_environment.appState->openLocalTerminal(); });
    connect(m_sidebar, &SidebarView::newConnectionInGroupRequested, this,
        [this](const QString& path) { openEditor(EditorTarget::newIn(path)); });
    connect(m_sidebar, &SidebarView::editRequested, this, [this, record](const QUuid& id) {
        if (auto connection = record(id)) openEditor(EditorTarget::edit(*connection));
    });
    connect(m_sidebar, &SidebarView::openOrFocusRequested, this, [&state, record](const QUuid& id) {
        if (auto connection = record(id)) state.openOrFocus(*connection);
    });
    connect(m_sidebar, &SidebarView::openRequested, this, [&state, record](const QUuid& id) {
        if (auto connection = record(id)) state.open(*connection);
    });
    connect(m_sidebar, &SidebarView::openFilesRequested, this, [&state, record](const QUuid& id) {
        if (auto connection = record(id)) state.openFileBrowser(*connection);
    });
    connect(m_sidebar, &SidebarView::openFilesWindowRequested, this, [this](const QUuid& id) {
        // The hook is optional; without one the request is dropped.
        if (m_environment.openFilesWindow) m_environment.openFilesWindow(id);
    });
    connect(m_sidebar, &SidebarView::focusSessionRequested, this, [&state](const QUuid& id) {
        if (auto session = state.sessionWithId(id)) state.focusSession(*session);
    });
    connect(m_sidebar, &SidebarView::closeSessionRequested, this, [&state](const QUuid& id) {
        // Passes false here, where the handler of the confirmation box passes true once the user
        // has agreed.
        if (auto session = state.sessionWithId(id)) state.closeSession(session, false);
    });
    // Half of a two-way link: onStateChanged() carries the text back, and compares first so that
    // the same text does not go round again.
    connect(m_sidebarState, &SidebarState::searchChanged, this,
        [this, &state] { state.setSidebarSearch(m_sidebarState->search()); });
    // The sidebar's eye is the window's one switch for hiding addresses:
    // the central state, and every view that reads it, follows it.
    connect(m_sidebarState, &SidebarState::hideHostsChanged, this, [this, &state] {
        if (state.hideHosts() != m_sidebarState->hideHosts()) state.setHideHosts(m_sidebarState->hideHosts());
    });
    connect(m_splitter, &QSplitter::splitterMoved, this, [this, &state] {
        if (m_splitter->sizes().value(0) == 0) state.setSidebarVisible(false);
    });
}

// The value tells which field changed and not what it became; the functions called read the new
// value from the state themselves.
void MainWindow::onStateChanged(int value)
{
    AppState& state = *m_environment.appState;
    // While locked no sheet opens; each is presented once unlocked.
    if (isLocked()) return;
    switch (AppState::Field(value)) {
    case AppState::Field::sidebarVisible:
        m_sidebar->setVisible(state.sidebarVisible());
        // Hiding the sidebar may hide the widget that had the keyboard; the
        // session on screen takes it.
        if (auto session = state.selectedSession()) session->focusTerminal();
        break;
    // Any change of the tick is one request for a new connection, so its number is not looked at
    // and nothing has to be reset.
    case AppState::Field::newConnectionTick: openEditor(EditorTarget::newConnection()); break;
    case AppState::Field::passwordPromptConnection: presentConnectionPrompt(); break;
    case AppState::Field::interactivePasswordRequest: presentServerPrompt(); break;
    case AppState::Field::closeConfirmSession: presentCloseConfirmation(); break;
    case AppState::Field::toast: presentToast(); break;
    case AppState::Field::backupAction: presentBackupSheet(); break;
    case AppState::Field::showAbout: presentAbout(); break;
    case AppState::Field::showQuickSwitcher: presentQuickSwitcher(); break;
    case AppState::Field::vaultQuickPick: m_vaultQuickPick->follow(); break;
    case AppState::Field::hideHosts:
        // The comparison ends the exchange with the hideHostsChanged handler: once both sides
        // agree, neither writes.
        if (m_sidebarState->hideHosts() != state.hideHosts()) m_sidebarState->setHideHosts(state.hideHosts());
        break;
    case AppState::Field::sidebarSearch:
        // The vault browser's search field edits the same text.
        if (m_sidebarState->search() != state.sidebarSearch()) m_sidebarState->setSearch(state.sidebarSearch());
        break;
    default: break;
    }
}

ConnectionEditorDialog* MainWindow::editorDialog() const { return m_editor; }
SSHPasswordPrompt* MainWindow::connectionPrompt() const { return m_connectionPrompt; }
SSHPasswordPrompt* MainWindow::serverPrompt() const { return m_serverPrompt; }
QMessageBox* MainWindow::closeConfirmation() const { return m_closeConfirmation; }
BackupSheet* MainWindow::backupSheet() const { return m_backupSheet; }

void MainWindow::presentBackupSheet()
{
    AppState& state = *m_environment.appState;
    // One sheet at a time: a change of the request while one exists leaves that sheet as it is.
    // The reset made when it finishes also comes through here and stops at the empty action.
    if (!state.backupAction() || m_backupSheet || !m_environment.connections) return;
    m_backupSheet = new BackupSheet(*state.backupAction(), m_environment.connections, m_environment.vault, this);
    m_backupSheet->setKeyring(m_environment.keyring);
    m_backupSheet->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, the request is over.
    connect(m_backupSheet, &QDialog::finished, this, [this] { m_environment.appState->setBackupAction(std::nullopt); });
    m_backupSheet->open();
}
QMessageBox* MainWindow::setAsideAlert() const { return m_setAsideAlert; }

// Empty while no editor is open, because the target is reset when its dialog finishes.
std::optional<QString> MainWindow::editorTargetId() const
{
    if (!m_editorTarget) return std::nullopt;
    return m_editorTarget->id();
}

// Opens the editor for a target, or keeps the open one if it has the same id, along with what was
// typed into it. A different id replaces the sheet: with "new" open, a request for "new:Servers"
// rejects the old dialog and makes another with the group filled in.
void MainWindow::openEditor(const EditorTarget& target)
{
    if (!m_environment.connections || !m_environment.vault) return;
    // The target is checked as well as the pointer: a finished dialog may wait for its deletion,
    // but its target is already reset, so the same request can open a new sheet.
    if (m_editor && m_editorTarget && m_editorTarget->id() == target.id()) return;
    if (m_editor) {
        ConnectionEditorDialog* old = m_editor;
        // Disconnected before it is rejected, so the end of the old sheet no longer reaches this
        // window.
        old->disconnect(this);
        old->reject();
    }
    m_editorTarget = target;
    std::optional<SSHConnection> record = target.value == EditorTarget::Case::edit ? target.record : std::nullopt;
    std::optional<QString> group
        = target.value == EditorTarget::Case::newIn ? std::optional<QString>(target.groupPath) : std::nullopt;
    auto* dialog = new ConnectionEditorDialog(*m_environment.connections, *m_environment.vault, record, this, group,
                                              m_environment.keyring);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Applies while this dialog is still the current one; a replaced dialog must not wipe its
        // successor's target.
        if (m_editor == dialog) m_editorTarget.reset();
    });
    dialog->open();
}

// Brings the prompt in line with the connection that awaits a password. The same connection keeps
// its sheet and the typed text, another one gets a fresh sheet, and none closes the sheet.
void MainWindow::presentConnectionPrompt()
{
    AppState& state = *m_environment.appState;
    const auto& connection = state.passwordPromptConnection();
    if (m_connectionPrompt) {
        if (connection && m_connectionPrompt->property("connectionId").toUuid() == connection->id) return;
        // First cut off, then closed: a cancel from the old prompt would otherwise clear the
        // connection just asked for.
        m_connectionPrompt->disconnect(this);
        m_connectionPrompt->dismiss();
    }
    if (!connection) return;
    const bool hidden = SidebarState::addressesHidden();
    auto* prompt = new SSHPasswordPrompt(connection->displayTitle(),
        SSHPasswordPrompt::masked(connection->endpointSummary(), hidden), SSHPasswordPrompt::footnoteText(), this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet carries the id of its connection, which the check above reads when the state
    // changes again.
    prompt->setProperty("connectionId", connection->id);
    connect(prompt, &SSHPasswordPrompt::submitted, this,
        [&state](const QString& password) { state.submitPasswordPrompt(password); });
    connect(prompt, &SSHPasswordPrompt::cancelled, this,
        [&state] { state.setPasswordPromptConnection(std::nullopt); });
    m_connectionPrompt = prompt;
    prompt->open();
}

// Shows the question a server asks during login. It works like presentConnectionPrompt(), but the
// answer goes to the waiting request.
void MainWindow::presentServerPrompt()
{
    AppState& state = *m_environment.appState;
    const auto request = state.interactivePasswordRequest();
    if (m_serverPrompt) {
        // Compared by request id and not by user and host, since the same server may ask again
        // after an answer, and that is a new question.
        if (request && request->id == m_serverPromptId) return;
        // Answered, withdrawn or replaced: the next question gets a fresh sheet.
        m_serverPrompt->disconnect(this);
        m_serverPrompt->dismiss();
        m_serverPromptId = QUuid();
    }
    if (!request) return;
    const bool hidden = SidebarState::addressesHidden();
    const QString name
        = SSHPasswordPrompt::masked(request->username, hidden) + u'@' + SSHPasswordPrompt::masked(request->host, hidden);
    auto* prompt = new SSHPasswordPrompt(name, tr("The server is asking for a password."),
        SSHPasswordPrompt::footnoteText(), this);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    connect(prompt, &SSHPasswordPrompt::submitted, this,
        [&state](const QString& password) { state.answerInteractivePassword(password); });
    // A cancel is an answer too: the request gets nullopt and is not left waiting.
    connect(prompt, &SSHPasswordPrompt::cancelled, this, [&state] { state.answerInteractivePassword(std::nullopt); });
    m_serverPrompt = prompt;
    m_serverPromptId = request->id;
    prompt->open();
}

// With addresses hidden, a title "web01" gives “***”, because titles may contain host names. An
// empty title has nothing to hide and stays empty, and without a session the word "session" stands
// in.
QString MainWindow::closeConfirmationTitle(const QString& sessionTitle, bool hostsHidden, bool hasSession)
{
    QString name = tr("session");
    if (hasSession) name = hostsHidden && !sessionTitle.isEmpty() ? QStringLiteral("***") : sessionTitle;
    return tr("Close “%1”?").arg(name);
}

// Follows the session that waits for a yes or no. None closes the box, a first one opens it, and a
// changed one while the box is open only changes the text.
void MainWindow::presentCloseConfirmation()
{
    AppState& state = *m_environment.appState;
    const auto& session = state.closeConfirmSession();
    if (!session) {
        if (m_closeConfirmation) {
            QMessageBox* box = m_closeConfirmation;
            // Withdrawn by the state and not answered by the user, so the finished handler must
            // not run.
            box->disconnect(this);
            box->close();
        }
        return;
    }
    const QString title = closeConfirmationTitle(session->title(), SidebarState::addressesHidden(), true);
    if (m_closeConfirmation) {
        // New text is enough: the finished handler reads the session from the state when the user
        // answers, not when the box was made.
        m_closeConfirmation->setText(title);
        return;
    }
    // Over the window that shows the session: a torn-off one asks in its own window.
    QWidget* over = this;
    if (state.detachedSessionIds().contains(session->id()) && m_detached && m_detached->window(session->id()))
        over = m_detached->window(session->id());
    auto* box = new QMessageBox(over);
    box->setObjectName(QStringLiteral("CloseConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(tr("The connection is still active. Closing the tab ends the session."));
    QPushButton* close = box->addButton(tr("Close Session"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Return closes the session; Escape, set below, cancels.
    box->setDefaultButton(close);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, close, &state] {
        const bool confirmed = box->clickedButton() == close;
        // Cleared before the state is touched: the calls below change the request and can lead
        // back into presentCloseConfirmation(), which must not find this box.
        m_closeConfirmation = nullptr;
        if (confirmed && state.closeConfirmSession()) {
            // Takes its own copy of the pointer, since closing may clear the one in the state.
            const auto session = state.closeConfirmSession();
            state.closeSession(session, true);
        } else if (state.closeConfirmSession()) {
            // Cancel, Escape and closing the box all arrive here and withdraw the request.
            state.setCloseConfirmSession(nullptr);
        }
    });
    m_closeConfirmation = box;
    box->open();
}

// Keeps the dialog equal to the state's flag. Closing the dialog sets the flag back, so the next
// request counts as a change again.
void MainWindow::presentAbout()
{
    AppState& state = *m_environment.appState;
    if (!state.showAbout()) {
        if (m_about) m_about->close();
        return;
    }
    if (m_about) return;
    m_about = new AboutView(this);
    m_about->setAttribute(Qt::WA_DeleteOnClose);
    m_about->setWindowModality(Qt::WindowModal);
    // However it closes, the request is over.
    connect(m_about, &QDialog::finished, this, [this] { m_environment.appState->setShowAbout(false); });
    m_about->open();
}

// Used when the keyboard returns to a window. A detached window gives it to its own session and
// this window to the selected one; for other windows, such as a dialog, nothing is done.
void MainWindow::focusSessionIn(QWidget& window)
{
    AppState& state = *m_environment.appState;
    if (auto* detached = qobject_cast<DetachedSessionWindow*>(&window)) {
        if (auto session = state.sessionWithId(detached->sessionId())) session->focusTerminal();
    } else if (auto session = state.selectedSession(); session && &window == this) {
        session->focusTerminal();
    }
}

// Opens or closes the switcher overlay by the state's flag and decides who has the keyboard
// afterwards. The closing half comes first and leaves the function.
void MainWindow::presentQuickSwitcher()
{
    AppState& state = *m_environment.appState;
    if (!state.showQuickSwitcher()) {
        // Made afresh at every opening: an empty query, the first row.
        // Closing may come from a click or a key inside it: it goes once
        // that event is over, and lets go of the keys at once.
        bool chose = false;
        if (m_quickSwitcher) {
            // Read before the overlay is let go, as the answer lives in its view.
            chose = m_quickSwitcher->switcher()->chose();
            m_quickSwitcher->hide();
            m_quickSwitcher->deleteLater();
            // Emptied at once although the deletion comes later, so an opening right after this
            // one makes a new overlay.
            m_quickSwitcher = nullptr;
        }
        // Left without a choice, it gives the keys back to the window it
        // was opened from; a choice has put them where it leads.
        const QPointer<QWidget> opener = std::exchange(m_quickSwitcherOpener, nullptr);
        // The opener was taken out of its member above, so it serves this closing and not the
        // next. It is skipped if that window has been closed or hidden meanwhile.
        if (!chose && opener && opener->isVisible()) {
            opener->raise();
            opener->activateWindow();
            focusSessionIn(*opener);
            return;
        }
        // Reached after a choice, or when the switcher was opened from this window or its opener
        // is gone.
        if (auto session = state.selectedSession()) session->focusTerminalIfShown();
        return;
    }
    if (m_quickSwitcher || !m_environment.connections) return;
    m_quickSwitcher = new QuickSwitcherOverlay(state, *m_environment.connections, this);
    m_quickSwitcher->show();
    m_quickSwitcher->place();
    // Asked for from another window (a torn-off session's), the switcher
    // shows over this one, which takes the keys while it is open.
    if (QWidget* active = QApplication::activeWindow(); active && active != this) {
        // Noted before activateWindow(), after which this window may be the active one and the
        // opener could no longer be told.
        m_quickSwitcherOpener = active;
        raise();
        activateWindow();
    }
    // Comes last, after the window has been activated, so that typing goes straight into the
    // search.
    m_quickSwitcher->switcher()->searchField()->setFocus();
}

QuickSwitcherView* MainWindow::quickSwitcher() const
{
    return m_quickSwitcher ? m_quickSwitcher->switcher() : nullptr;
}

// The order counts: placeToast() does nothing for a hidden label and measures the text, so the
// label is shown and filled before it is placed, then raised above its siblings.
void MainWindow::presentToast()
{
    const auto& text = m_environment.appState->toast();
    m_toast->setVisible(text.has_value());
    if (!text) return;
    m_toast->setText(*text);
    placeToast();
    m_toast->raise();
}

void MainWindow::placeToast()
{
    if (!m_toast || !m_toast->isVisible()) return;
    m_toast->adjustSize();
    const QSize area = m_splitter->size();
    // Centred, 28 pixels above the lower edge. In an area of 1000 by 600, a toast of 200 by 40
    // goes to x 400 and y 532.
    m_toast->move((area.width() - m_toast->width()) / 2, area.height() - m_toast->height() - 28);
}

// The toast and the switcher are placed by hand and not by a layout, so they have to follow a new
// size here.
void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    placeToast();
    if (m_quickSwitcher) m_quickSwitcher->place();
}

// A window can be shown many times, after hiding for instance; the flag lets the start task run
// once. It is set even while locked, which tells presentWhatWaitedForTheLock() to run the task.
void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_startTaskQueued) return;
    m_startTaskQueued = true;
    if (isLocked()) return;
    // Waits for the event loop, so the alert does not open in the middle of the show event.
    QTimer::singleShot(0, this, &MainWindow::runStartTask);
}

void MainWindow::runStartTask()
{
    // The history is read after the window is shown: the alert waits for it,
    // so that one alert names every file set aside.
    if (m_environment.history && !m_environment.history->isLoaded())
        connect(m_environment.history, &HistoryStore::loaded, this, &MainWindow::tellAboutSetAsideFiles,
            Qt::UniqueConnection);
    else
        tellAboutSetAsideFiles();
    // Does not wait for the history. The pointer is null in a window that was left empty.
    if (m_productSheets) m_productSheets->runStartTask();
}

// Sorts the files into two paragraphs, lost and partly read, and leaves out an empty one. A
// history file of which 10 of 12 entries were read is listed with "(10 of 12 history entries)";
// another partly read file is listed by name alone.
QString MainWindow::setAsideText(const QStringList& files) const
{
    // A file of which some records were read is not lost: the store started
    // with those, and the alert says how many where it knows.
    const QStringList partly = partlyReadFiles();
    const std::optional<HistoryStore::PartlyRead> history
        = m_environment.history ? m_environment.history->partlyRead() : std::nullopt;
    QStringList lost;
    QStringList kept;
    for (const QString& file : files) {
        // Asked first, because the history knows its counts; the general list of partly read files
        // would give the name without them.
        if (history && file == history->setAsidePath)
            kept << tr("%1 (%2 of %3 history entries)").arg(file).arg(history->kept).arg(history->total);
        else if (partly.contains(file))
            kept << file;
        else
            lost << file;
    }
    QStringList paragraphs;
    if (!lost.isEmpty())
        paragraphs << tr("Vorel kept them unchanged under a new name and started without their contents:\n\n%1")
                          .arg(lost.join(u'\n'));
    if (!kept.isEmpty())
        paragraphs << tr("Vorel kept them unchanged under a new name and started with the entries it could read:\n\n%1")
                          .arg(kept.join(u'\n'));
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Gathers the names from the data directory, the connections and the vault, and shows one alert
// for all of them.
void MainWindow::tellAboutSetAsideFiles()
{
    if (m_setAsideTold) return;
    QStringList files = setAsideFiles();
    if (m_environment.connections) files += m_environment.connections->setAsideFiles();
    if (m_environment.vault) files += m_environment.vault->setAsideFiles();
    // The same file may be reported by more than one source and should be named once.
    files.removeDuplicates();
    if (files.isEmpty()) return;
    // Set once there is something to tell; an empty list leaves it unset, so a later call looks
    // again.
    m_setAsideTold = true;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("SetAsideAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Some data files could not be read"));
    box->setInformativeText(setAsideText(files));
    box->setStandardButtons(QMessageBox::Ok);
    m_setAsideAlert = box;
    box->open();
}

} // namespace vorel
