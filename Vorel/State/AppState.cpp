/*
 * Turns user actions and session requests into changes of shared interface state. Setters store a
 * value first and then emit changed() with the field's name, so a listener that reads back sees
 * the new value. The open functions create a session, hand it to addSession, which wires it to
 * this object, lists it and selects it, and then start it where its kind needs that. Tabs are the
 * listed sessions whose ids are not in the detached set, so code that detaches, docks or closes
 * must keep the list, that set and the selection in step. Password questions arrive from the SSH
 * code through a process-wide handler, hop to the main thread and wait in a queue until they are
 * answered or withdrawn.
 */
#include "State/AppState.h"

#include "Sessions/RDPSessionController.h"

#include "Core/ConnectionStore.h"
#include "Core/GroupPath.h"
#include "Core/KeyringWorker.h"
#include "Core/Log.h"
#include "Core/MainThread.h"
#include "Services/FeedbackReporter.h"
#include "Sessions/RDPSessionController.h"
#include "Settings/AppSettings.h"
#include "Terminal/TerminalTheme.h"
#include "Vault/VaultStore.h"
#include "Terminal/ThemeStore.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace vorel {

namespace {

// A QPointer turns null by itself when the object is destroyed, so current() cannot return a
// dangling pointer. The static lives inside the function and is therefore built at first use,
// independent of the initialisation order of other globals.
QPointer<AppState>& currentState()
{
    static QPointer<AppState> state;
    return state;
}

// Calls its completion exactly once: with the answer, or with none when it
// is dropped unanswered (a question still in the event queue when the
// application quits), so no sign-in waits for ever.
class AnswerOnce {
public:
    explicit AnswerOnce(PasswordCompletion completion) : completion_(std::move(completion)) {}
    // Does nothing if an answer was already given, because answer() has emptied completion_ by
    // then.
    ~AnswerOnce() { answer(std::nullopt); }
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    void answer(const std::optional<QString>& password)
    {
        // The member is emptied before the call, so a second answer, or one made from inside the
        // completion itself, finds nothing to run.
        PasswordCompletion completion = std::exchange(completion_, nullptr);
        if (completion) completion(password);
    }

private:
    PasswordCompletion completion_;
};

// The handler AppState installs: every question hops to the main thread and
// joins the current state's queue, or is answered none when there is no state.
void askOnMainThread(const QString& username, const QString& host, quint64 attempt, PasswordCompletion completion)
{
    // Shared by the posted task and by the completion passed on to the queue. Whichever of them is
    // dropped last destroys the AnswerOnce, and that destruction answers none if nobody else did.
    auto once = std::make_shared<AnswerOnce>(std::move(completion));
    runOnMainThread([username, host, attempt, once] {
        PasswordCompletion answer = [once](std::optional<QString> password) { once->answer(password); };
        // The state is looked up when the task runs, not when the question is asked, since it may
        // have been destroyed or replaced in between.
        if (AppState* state = AppState::current())
            state->askPassword(username, host, attempt, std::move(answer));
        else
            answer(std::nullopt);
    });
}

// Stores the value and returns true only when it differs, which lets the setters stay silent on a
// repeated value.
template <typename T>
bool assign(T& slot, const T& value)
{
    if (slot == value) return false;
    slot = value;
    return true;
}

} // namespace

// ---- creation ---------------------------------------------------------------

AppState::AppState(ConnectionStore* connections, HistoryStore* history, ThemeStore* themes, QObject* parent,
    Clock& clock)
    : QObject(parent)
    , m_connections(connections)
    , m_history(history)
    , m_themes(themes)
    , m_clock(clock)
    , m_hideHosts(hideHostsFlag())
{
    // The newest state becomes the current one. The two handlers below capture no pointer to it
    // and ask current() at each call, so they stay valid after this object is gone.
    currentState() = this;
    setInteractivePasswordHandler(&askOnMainThread);
    setPasswordWithdrawalHandler([](quint64 attemptToken) {
        runOnMainThread([attemptToken] {
            if (AppState* state = AppState::current()) state->withdrawPasswordQuestions(attemptToken);
        });
    });
    // The usage ping goes out from the application right after this state is
    // made (VorelApp), so a state made by a test or a tool never sends one.

    // The check runs first so the flag is reset even with crash prompts off.
    if (FeedbackReporter::lastRunEndedUncleanly()) {
        m_pendingCrashPrompt = AppSettings::crashPrompt();
        log::write(log::Tag::vorel, m_pendingCrashPrompt
                                        ? QStringLiteral("Önceki çalışma temiz kapanmadı; çökme raporu önerilecek")
                                        : QStringLiteral("Önceki çalışma temiz kapanmadı; çökme istemi kapalı"));
    }
}

AppState::~AppState()
{
    // Sessions may outlive the state (their owners hold them); none reaches it afterwards.
    for (const SessionPtr& session : m_sessions) session->setHost(nullptr);
    // A newer state may have taken the place already, and its registration must survive the end of
    // this one. Clearing comes before the answers below, so a completion that asks again can no
    // longer reach this object.
    if (currentState() == this) currentState() = nullptr;
    // A waiting SSH attempt must not hang on a question nobody can answer.
    for (PasswordCompletion& completion : m_passwordQueue.takeAll())
        if (completion) completion(std::nullopt);
}

AppState* AppState::current()
{
    return currentState().data();
}

// ---- simple published values ------------------------------------------------

#define VOREL_SETTER(Name, Type, member, field) \
    void AppState::Name(Type value) \
    { \
        if (assign(member, value)) publish(Field::field); \
    }

// These setters publish only on a real change. Setting showAI to true twice emits changed() once.
VOREL_SETTER(setShowHistory, bool, m_showHistory, showHistory)
VOREL_SETTER(setShowAI, bool, m_showAI, showAI)
VOREL_SETTER(setSidebarVisible, bool, m_sidebarVisible, sidebarVisible)
VOREL_SETTER(setShowSettings, bool, m_showSettings, showSettings)
VOREL_SETTER(setShowAbout, bool, m_showAbout, showAbout)
VOREL_SETTER(setShowQuickSwitcher, bool, m_showQuickSwitcher, showQuickSwitcher)
VOREL_SETTER(setSelectedVaultItemId, const std::optional<QUuid>&, m_selectedVaultItemId, selectedVaultItemId)
VOREL_SETTER(setSidebarSearch, const QString&, m_sidebarSearch, sidebarSearch)
VOREL_SETTER(setSidebarProtoFilter, const std::optional<ConnectionProtocol>&, m_sidebarProtoFilter, sidebarProtoFilter)
VOREL_SETTER(setVaultNewGroupRequest, bool, m_vaultNewGroupRequest, vaultNewGroupRequest)
VOREL_SETTER(setVaultImportRequest, const std::optional<QString>&, m_vaultImportRequest, vaultImportRequest)
VOREL_SETTER(setLayoutMode, LayoutMode, m_layoutMode, layoutMode)
VOREL_SETTER(setGridColumns, int, m_gridColumns, gridColumns)
VOREL_SETTER(setBroadcastInput, bool, m_broadcastInput, broadcastInput)
VOREL_SETTER(setBackupAction, const std::optional<BackupAction>&, m_backupAction, backupAction)
VOREL_SETTER(setFeedbackSheet, const std::optional<FeedbackKind>&, m_feedbackSheet, feedbackSheet)
VOREL_SETTER(setFeedbackPrefill, const std::optional<QString>&, m_feedbackPrefill, feedbackPrefill)

#undef VOREL_SETTER

void AppState::setShowWhatsNew(bool show)
{
    // This setter is written out by hand because the Q_PROPERTY needs its own notify signal
    // besides changed().
    if (!assign(m_showWhatsNew, show)) return;
    publish(Field::showWhatsNew);
    Q_EMIT showWhatsNewChanged();
}

void AppState::setVaultEditor(const std::optional<VaultEditorRequest>& request)
{
    // Stored and published without a comparison: the request type has no equality operator, and a
    // repeated request is announced again.
    m_vaultEditor = request;
    publish(Field::vaultEditor);
}

void AppState::setVaultQuickPick(const std::optional<QuickPickTarget>& target)
{
    m_vaultQuickPick = target;
    publish(Field::vaultQuickPick);
}

void AppState::requestNewConnection()
{
    // A request has no lasting value to store, so a counter stands for it: two requests in a row
    // give two different values, each announced.
    ++m_newConnectionTick;
    publish(Field::newConnectionTick);
}

void AppState::setPasswordPromptConnection(const std::optional<SSHConnection>& connection)
{
    m_passwordPromptConnection = connection;
    publish(Field::passwordPromptConnection);
}

void AppState::setCloseConfirmSession(const SessionPtr& session)
{
    m_closeConfirmSession = session;
    publish(Field::closeConfirmSession);
}

// ---- observed values --------------------------------------------------------

void AppState::setSelectedSessionId(const std::optional<QUuid>& id)
{
    // Stored and published even when the id is unchanged. The content mode then follows the newly
    // selected session's own view mode, or falls back to terminal when nothing is selected or the
    // id is not in the list.
    m_selectedSessionId = id;
    publish(Field::selectedSessionId);
    const SessionPtr selected = selectedSession();
    const ContentMode mode = selected ? selected->viewMode() : ContentMode::terminal;
    if (m_contentMode != mode) setContentMode(mode);
}

void AppState::setContentMode(ContentMode mode)
{
    // The mode is also written back to the selected session, so that it returns when the session
    // is selected again. When the call comes from setSelectedSessionId the two already agree, and
    // the function stops at the check below without touching the session.
    m_contentMode = mode;
    publish(Field::contentMode);
    const SessionPtr selected = selectedSession();
    if (!selected || selected->viewMode() == mode) return;
    selected->setViewMode(mode);
    if (mode == ContentMode::files && selected->kind() == TerminalSession::Kind::ssh) {
        // The file connection starts from the event loop, after the current change has been fully
        // published. The QPointer covers a session destroyed before then, and using this object as
        // context drops the call if the state goes first.
        QPointer<TerminalSession> session(selected.get());
        QMetaObject::invokeMethod(this, [session] { if (session) session->connectFiles(); }, Qt::QueuedConnection);
    }
}

void AppState::setSidebarTab(SidebarTab tab)
{
    m_sidebarTab = tab;
    publish(Field::sidebarTab);
    // The selected vault entry belongs to the vault tab, so it is cleared on leaving for the
    // connections.
    if (tab == SidebarTab::connections) setSelectedVaultItemId(std::nullopt);
}

void AppState::setVaultScope(const VaultScope& scope)
{
    // The old scope is kept to tell a real change from a repeat: both are published, but only a
    // real change clears the selected entry. A group path counts in the comparison only when the
    // scope is a group.
    const VaultScope old = m_vaultScope;
    m_vaultScope = scope;
    publish(Field::vaultScope);
    if (!(old == scope)) setSelectedVaultItemId(std::nullopt);
}

void AppState::setHideHosts(bool hide)
{
    m_hideHosts = hide;
    // The flag first: views that redraw on the announcement read it.
    setHideHostsFlag(hide);
    publish(Field::hideHosts);
}

void AppState::followVaultGroupChange(const QString& oldPath, const std::optional<QString>& newPath)
{
    // Only a group filter that lies within the changed path is affected; other filters stay as
    // they are. After a rename the filter moves to the rebased path. After a deletion, or when no
    // rebased path can be made, it falls back to the default scope, which shows all entries.
    if (m_vaultScope.value != VaultScope::Case::group) return;
    const QString path = m_vaultScope.groupPath;
    if (!groupPathIsWithin(path, oldPath)) return;
    if (newPath) {
        if (const auto rebased = rebaseGroupPath(path, oldPath, *newPath)) {
            setVaultScope(VaultScope::group(*rebased));
            return;
        }
    }
    setVaultScope(VaultScope{});
}

// ---- derived values ---------------------------------------------------------

int AppState::indexOf(const QUuid& id) const
{
    // A linear search that gives -1 for an unknown id. Callers must check for that before turning
    // the result into an index.
    for (size_t i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i]->id() == id) return int(i);
    return -1;
}

AppState::SessionPtr AppState::sessionWithId(const QUuid& id) const
{
    const int index = indexOf(id);
    return index < 0 ? nullptr : m_sessions[size_t(index)];
}

AppState::SessionPtr AppState::selectedSession() const
{
    return m_selectedSessionId ? sessionWithId(*m_selectedSessionId) : nullptr;
}

std::vector<AppState::SessionPtr> AppState::tabSessions() const
{
    // Keeps the order of m_sessions and leaves out the detached ones, so this order is also the
    // one used for stepping between tabs.
    std::vector<SessionPtr> tabs;
    for (const SessionPtr& session : m_sessions)
        if (!m_detachedSessionIds.contains(session->id())) tabs.push_back(session);
    return tabs;
}

// ---- password questions -----------------------------------------------------

std::optional<AppState::InteractivePasswordRequest> AppState::interactivePasswordRequest() const
{
    return m_passwordQueue.front();
}

void AppState::askPassword(const QString& username, const QString& host, quint64 attemptToken,
    PasswordCompletion completion)
{
    // The queue's return value decides whether the announcement is made, so a question that leaves
    // the shown one in place need not redraw the sheet.
    if (m_passwordQueue.ask(username, host, attemptToken, std::move(completion)))
        publish(Field::interactivePasswordRequest);
}

void AppState::answerInteractivePassword(const std::optional<QString>& password)
{
    // The question leaves the queue first, so listeners to the announcement already read the next
    // one. The completion runs last, when a further question asked from inside it meets a
    // consistent queue.
    std::optional<PasswordCompletion> completion = m_passwordQueue.takeFront();
    if (!completion) return;
    publish(Field::interactivePasswordRequest);
    if (*completion) (*completion)(password);
}

void AppState::withdrawPasswordQuestions(quint64 attemptToken)
{
    // One attempt can have several questions waiting. All those returned are answered none, but
    // the sheet is told only when the question it shows was among them.
    auto [answers, frontWithdrawn] = m_passwordQueue.withdraw(attemptToken);
    if (frontWithdrawn) publish(Field::interactivePasswordRequest);
    for (PasswordCompletion& completion : answers)
        if (completion) completion(std::nullopt);
}

// ---- opening ----------------------------------------------------------------

void AppState::addSession(const SessionPtr& session)
{
    // The host is set before the session is listed and announced, so listeners never meet a
    // session without one. The new session goes to the end of the list, is selected and starts in
    // terminal mode.
    session->setHost(this);
    m_sessions.push_back(session);
    publish(Field::sessions);
    selectSession(session->id());
    setContentMode(ContentMode::terminal);
}

void AppState::selectSession(const QUuid& id)
{
    setSelectedSessionId(id);
}

void AppState::selectLastTabOrNone()
{
    // Detached sessions are not candidates. Callers must first take the departing session out of
    // the list or put it in the detached set, or it could be chosen again.
    const auto tabs = tabSessions();
    setSelectedSessionId(tabs.empty() ? std::nullopt : std::optional<QUuid>(tabs.back()->id()));
}

void AppState::applyCurrentTheme(TerminalSession& session)
{
    if (!m_themes) return;
    session.applyTheme(TerminalTheme::lookup(m_themes->selectedThemeId()), m_themes->fontName(), m_themes->fontSize());
}

void AppState::open(const SSHConnection& connection)
{
    switch (connection.proto) {
    case ConnectionProtocol::serial: openSerial(connection); return;
    case ConnectionProtocol::rdp: openRDP(connection); return;
    case ConnectionProtocol::ssh:
        // An unset askPassword counts as false. When it is true no session exists yet;
        // submitPasswordPrompt creates it once the password has been entered.
        if (connection.askPassword.value_or(false))
            setPasswordPromptConnection(connection);
        else
            openSSH(connection, std::nullopt);
        return;
    }
}

void AppState::submitPasswordPrompt(const QString& password)
{
    if (!m_passwordPromptConnection) return;
    // A copy, because the setter on the next line clears the optional that holds the connection.
    const SSHConnection connection = *m_passwordPromptConnection;
    setPasswordPromptConnection(std::nullopt);
    openSSH(connection, password);
}

// The session is listed and themed before it is started, so a failure to start still shows in a
// tab of its own.
void AppState::openSSH(const SSHConnection& connection, const std::optional<QString>& oneTimePassword)
{
    const SessionPtr session = TerminalSession::initSSH(connection, m_history, m_clock);
    addSession(session);
    applyCurrentTheme(*session);

    std::optional<SSHConnection> jump;
    if (connection.jumpConnectionId) {
        // A null store and an unknown id both leave the jump host empty, which the next check
        // treats as a failure because the connection names one.
        const SSHConnection* record = m_connections ? m_connections->connection(*connection.jumpConnectionId) : nullptr;
        if (record) jump = *record;
    }
    if (connection.jumpConnectionId && !jump) {
        // Connecting straight to a host meant to be reached only through its
        // bastion would go around it: the open fails instead.
        session->failToStart(QStringLiteral("The jump host of this connection no longer exists."));
    } else {
        session->startSSHWithSavedSecrets(jump, oneTimePassword, 80, 24);
    }
    if (m_connections) m_connections->markConnected(connection.id);
    session->focusTerminal();
}

void AppState::openRDP(const SSHConnection& connection)
{
    const SessionPtr session = TerminalSession::initRDP(connection, m_history, m_clock);
    // The remote user signed out: the tab closes (at once, since the
    // session is no longer connected).
    std::weak_ptr<TerminalSession> weak = session;
    session->rdp()->onCloseRequested = [this, weak] {
        if (const SessionPtr s = weak.lock()) closeSession(s, false);
    };
    addSession(session);
    if (m_connections) m_connections->markConnected(connection.id);
}

void AppState::openSerial(const SSHConnection& connection)
{
    const SessionPtr session = TerminalSession::initSerial(connection, m_history, m_clock);
    addSession(session);
    applyCurrentTheme(*session);
    session->startSerial();
    if (m_connections) m_connections->markConnected(connection.id);
    session->focusTerminal();
}

void AppState::openLocalTerminal()
{
    // The number comes from the local sessions open now, not from a running counter: with none
    // open the title is "Local", with two open it is "Local 3".
    const auto n = std::count_if(m_sessions.begin(), m_sessions.end(),
        [](const SessionPtr& s) { return s->kind() == TerminalSession::Kind::local; });
    const QString title = n == 0 ? QStringLiteral("Local") : QStringLiteral("Local %1").arg(n + 1);
    const SessionPtr session = TerminalSession::initLocal(title, m_history, m_clock);
    addSession(session);
    applyCurrentTheme(*session);
    session->startLocalShell();
    session->focusTerminal();
}

void AppState::openOrFocus(const SSHConnection& connection)
{
    // The first session with the same connection id wins, whatever its connection state and
    // whether it is a tab or detached.
    for (const SessionPtr& session : m_sessions) {
        if (session->connection().id == connection.id) {
            focusSession(*session);
            return;
        }
    }
    open(connection);
}

void AppState::openFileBrowser(const SSHConnection& connection)
{
    openOrFocus(connection);
    if (connection.proto != ConnectionProtocol::ssh) return;
    for (const SessionPtr& session : m_sessions) {
        if (session->connection().id != connection.id) continue;
        // A detached session has just been brought forward in its own window. Setting the content
        // mode would act on the main window's selection instead.
        if (m_detachedSessionIds.contains(session->id())) return;
        break;
    }
    setContentMode(ContentMode::files);
}

// ---- focusing and moving ----------------------------------------------------

void AppState::focusSession(const TerminalSession& session)
{
    // A detached session is shown through the callback and leaves the main window's selection
    // alone; the callback may be unset, and then no window is opened.
    if (m_detachedSessionIds.contains(session.id())) {
        if (openDetachedWindow) openDetachedWindow(session.id());
    } else {
        selectSession(session.id());
    }
    // The session's terminal takes the focus at once when its window is shown.
    session.focusTerminalIfShown();
}

void AppState::detachSession(const TerminalSession& session)
{
    const QUuid id = session.id();
    // The id joins the set before a new selection is made, since selectLastTabOrNone reads the set
    // to leave this session out.
    m_detachedSessionIds.insert(id);
    publish(Field::detachedSessionIds);
    if (m_selectedSessionId == id) selectLastTabOrNone();
    if (openDetachedWindow) openDetachedWindow(id);
}

void AppState::dockSession(const QUuid& id)
{
    // Returns early for an id that is not detached, which includes a session already closed, as
    // closeSession removes its id from the set.
    if (!m_detachedSessionIds.remove(id)) return;
    publish(Field::detachedSessionIds);
    if (sessionWithId(id)) selectSession(id);
}

void AppState::moveSession(const QUuid& id, const QUuid& beforeId)
{
    if (id == beforeId) return;
    const int from = indexOf(id);
    if (from < 0) return;
    const SessionPtr moving = m_sessions[size_t(from)];
    m_sessions.erase(m_sessions.begin() + from);
    // Looked up only after the removal, because positions behind the gap have shifted. Moving A
    // before D in A B C D leaves B C D, where D is at 2, giving B C A D; the earlier position 3
    // would have put A after D. An unknown target puts the session at the end.
    const int to = indexOf(beforeId);
    if (to >= 0)
        m_sessions.insert(m_sessions.begin() + to, moving);
    else
        m_sessions.push_back(moving);
    publish(Field::sessions);
}

void AppState::moveSessionToEnd(const QUuid& id)
{
    const int from = indexOf(id);
    if (from < 0) return;
    const SessionPtr moving = m_sessions[size_t(from)];
    m_sessions.erase(m_sessions.begin() + from);
    m_sessions.push_back(moving);
    publish(Field::sessions);
}

void AppState::selectAdjacentTab(int offset)
{
    const auto tabs = tabSessions();
    if (tabs.empty()) return;
    const int count = int(tabs.size());
    // When the selected session is not among the tabs, for example because nothing is selected,
    // stepping counts from the first tab.
    int index = 0;
    for (int i = 0; i < count; ++i)
        if (m_selectedSessionId == tabs[size_t(i)]->id()) index = i;
    // The remainder of a negative number is negative in C++, so the count is added before a second
    // remainder. With 3 tabs at index 0 and offset -1: -1 % 3 is -1, plus 3 is 2, which is the
    // last tab.
    const int k = ((index + offset) % count + count) % count;
    selectSession(tabs[size_t(k)]->id());
}

void AppState::closeSession(const SessionPtr& given, bool force)
{
    // Our own reference: the caller's may be a slot this operation clears
    // (the confirmation's session, an element of the session list).
    const SessionPtr session = given;
    if (!session) return;
    // An unforced close of a connected session only records the question and changes nothing else.
    // The close itself happens when this is called again with force, or once the session is no
    // longer connected.
    if (!force && session->state().is(SSHConnectionState::Case::connected)) {
        setCloseConfirmSession(session);
        return;
    }
    const QUuid id = session->id();
    // A confirmation still open for this session is withdrawn, since its question no longer
    // applies.
    if (m_closeConfirmSession && m_closeConfirmSession->id() == id) setCloseConfirmSession(nullptr);
    session->disconnect();
    // Removed from the list and the detached set before a new selection is made, so the closed
    // session cannot be picked again. The local reference keeps it alive until the function ends.
    std::erase_if(m_sessions, [&](const SessionPtr& s) { return s->id() == id; });
    publish(Field::sessions);
    if (m_detachedSessionIds.remove(id)) publish(Field::detachedSessionIds);
    if (m_selectedSessionId == id) selectLastTabOrNone();
}

// ---- input routing and the assistant ----------------------------------------

void AppState::sendInput(const QByteArray& bytes, const TerminalSession& source)
{
    if (!m_broadcastInput) return;
    // A snapshot: a session may close while the copies go out.
    const auto sessions = m_sessions;
    for (const SessionPtr& session : sessions) {
        // The source has already received its own input, and rdp sessions take no part in the
        // broadcast.
        if (session->id() == source.id() || session->kind() == TerminalSession::Kind::rdp) continue;
        session->receiveBroadcast(bytes);
    }
}

void AppState::rememberDetectedOS(const QUuid& connectionId, const QString& hint)
{
    if (m_connections) m_connections->setOSHint(connectionId, hint);
}

LinkedSecretSource* AppState::linkedSecrets() const
{
    // Null until setVault is called. The conversion to the base class needs the full VaultStore
    // definition, hence its include above.
    return m_vault;
}

KeyringWorker& AppState::keyring()
{
    // The worker given through setKeyring takes precedence, even when the state has already made
    // its own. The own worker is created once and kept until the state is destroyed.
    if (m_keyring) return *m_keyring;
    if (!m_ownKeyring) m_ownKeyring = std::make_unique<KeyringWorker>();
    return *m_ownKeyring;
}

void AppState::askAI(const QString& text, TerminalSession& session)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    const QString current = session.assistantInput();
    // Text already in the assistant's input is kept and the new text goes on a line below it: "a"
    // followed by "b" gives "a", a line break and "b".
    session.setAssistantInput(current.isEmpty() ? trimmed : current + QLatin1Char('\n') + trimmed);
    showAIPanel(session);
}

void AppState::showAIPanel(TerminalSession& session)
{
    // A detached session carries its own panel flags, where the assistant replaces the history
    // panel. For a tab the flag is this state's, so the session must be selected for the panel to
    // show it.
    if (m_detachedSessionIds.contains(session.id())) {
        session.setShowAIPanel(true);
        session.setShowHistoryPanel(false);
        if (openDetachedWindow) openDetachedWindow(session.id());
        return;
    }
    selectSession(session.id());
    setShowAI(true);
}

void AppState::askAIToExplainError(const QString& errorText, TerminalSession& session)
{
    const QString trimmed = errorText.trimmed();
    if (trimmed.isEmpty()) return;
    // Unlike askAI, this replaces what was in the assistant's input.
    session.setAssistantInput(QStringLiteral("Explain and fix this error:\n\n") + trimmed);
    showAIPanel(session);
}

// ---- toasts -----------------------------------------------------------------

void AppState::showToast(const QString& text, double seconds)
{
    m_toast = text;
    publish(Field::toast);
    // Each toast takes a new token, and a timer clears the text only while its own token is still
    // the latest. If a 5 second toast is followed 3 seconds later by another of 5 seconds, the
    // first timer finds token 1 against 2 and does nothing; the second clears the text at 8
    // seconds.
    const int token = ++m_toastToken;
    // Rounded to whole milliseconds, with negative times taken as zero: 2.5 seconds become 2500.
    const auto delay = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000.0));
    QPointer<AppState> self(this);
    m_clock.schedule(delay, this, [self, token] {
        if (!self || self->m_toastToken != token) return;
        self->m_toast.reset();
        self->publish(Field::toast);
    });
}

// ---- theme and preferences --------------------------------------------------

void AppState::applyThemeToSessions()
{
    for (const SessionPtr& session : m_sessions) applyCurrentTheme(*session);
}

void AppState::stepFontSize(double step)
{
    if (!m_themes) return;
    const double current = m_themes->fontSize();
    const double size = std::clamp(current + step, minimumFontSize, maximumFontSize);
    // At the limit the clamped size equals the current one, so neither the store nor the sessions
    // are touched: 28 plus 1 is clamped back to 28.
    if (size == current) return;
    m_themes->setFontSize(size);
    applyThemeToSessions();
}

void AppState::increaseFontSize()
{
    stepFontSize(1);
}

void AppState::decreaseFontSize()
{
    stepFontSize(-1);
}

void AppState::applyTerminalPreferences()
{
    for (const SessionPtr& session : m_sessions) session->applyTerminalSettings();
}

// ---- feedback ---------------------------------------------------------------

std::optional<QString> AppState::feedbackText(const QString& error, const QString& host, const QString& username,
    const std::optional<QString>& details)
{
    // Builds the report text with the host and user names replaced by placeholders. Take host
    // "root.example" and user "root": masking the user first would leave "[user].example", which
    // no longer matches the host. For equal lengths the stable sort keeps the host first.
    std::vector<std::pair<QString, QString>> pairs{{host, QStringLiteral("[host]")}, {username, QStringLiteral("[user]")}};
    // Longest first, so a user name inside the host name cannot break the host's mask.
    std::stable_sort(pairs.begin(), pairs.end(),
        [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    auto mask = [&](QString text) {
        for (const auto& [value, replacement] : pairs)
            if (value.size() >= 2) text.replace(value, replacement, Qt::CaseSensitive);
        return text;
    };
    QString report;
    // Each part is added only if something remains after trimming. When both are blank the result
    // is none, so the form is not prefilled with bare headings.
    if (const QString trimmed = error.trimmed(); !trimmed.isEmpty())
        report += QStringLiteral("Connection error:") + QLatin1Char('\n') + mask(trimmed) + QLatin1Char('\n');
    if (details) {
        if (const QString trimmed = details->trimmed(); !trimmed.isEmpty())
            report += QStringLiteral("Session:") + QLatin1Char(' ') + mask(trimmed) + QLatin1Char('\n');
    }
    if (report.isEmpty()) return std::nullopt;
    return report + QLatin1Char('\n');
}

void AppState::reportConnectionError(const QString& error, const QString& host, const QString& username,
    const std::optional<QString>& details)
{
    // The text is set before the sheet is requested, so whoever opens the sheet on that
    // announcement finds it ready. A none result also clears the text of an earlier report.
    setFeedbackPrefill(feedbackText(error, host, username, details));
    setFeedbackSheet(FeedbackKind::feedback);
}

} // namespace vorel
