#pragma once

#include "Core/PasswordAttemptToken.h"
#include "Core/SSHConnection.h"
#include "Services/FeedbackKind.h"
#include "SSH/PasswordQuestions.h"
#include "Sessions/SessionHost.h"
#include "Sessions/Clock.h"
#include "Sessions/TerminalSession.h"
#include "State/PasswordQuestionQueue.h"
#include "Vault/VaultItem.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vorel {

class ConnectionStore;
class HistoryStore;
class KeyringWorker;
class ThemeStore;
class VaultStore;

enum class LayoutMode { tabs, grid };


// The central state of the user interface: the open sessions and the
// selection, panels, sheets, requests and the toast. One exists per process;
// main thread only. Every published value announces its change through
// changed(), naming the field.
class AppState : public QObject, public SessionHost {
    Q_OBJECT
    Q_PROPERTY(bool showWhatsNew READ showWhatsNew WRITE setShowWhatsNew NOTIFY showWhatsNewChanged)

public:
    using SessionPtr = std::shared_ptr<TerminalSession>;

    enum class Field {
        sessions, selectedSessionId, showHistory, showAI, sidebarVisible, showSettings, showAbout, showWhatsNew,
        sidebarTab, vaultScope, selectedVaultItemId, sidebarSearch, sidebarProtoFilter, hideHosts, vaultEditor,
        vaultNewGroupRequest, vaultImportRequest, vaultQuickPick, layoutMode, gridColumns, contentMode,
        newConnectionTick, showQuickSwitcher, broadcastInput, backupAction, feedbackSheet, feedbackPrefill,
        detachedSessionIds, interactivePasswordRequest, passwordPromptConnection, closeConfirmSession, toast
    };

    enum class SidebarTab { connections, vault };
    enum class BackupAction { exportFile, importFile }; // raw values "export", "importFile"

    // The vault list's filter; `group` carries a group path.
    struct VaultScope {
        enum class Case { all, needsRotation, unused, recent, group };
        Case value = Case::all;
        QString groupPath;
        static VaultScope group(const QString& path) { return {Case::group, path}; }
        bool operator==(const VaultScope& other) const
        {
            return value == other.value && (value != Case::group || groupPath == other.groupPath);
        }
    };

    struct VaultEditorRequest {
        QUuid id;
        std::optional<VaultItem> item; // none: a new entry
        VaultKind kind = VaultKind::password;
        QString group;
    };

    // Where the vault quick picker types its result: a detached session's
    // window (its id) or the main window (none).
    struct QuickPickTarget {
        std::optional<QUuid> detachedSessionId;
    };

    using InteractivePasswordRequest = PasswordQuestion;

    // Publishes the new object as current(), installs the password handler
    // and performs the clean-exit check.
    AppState(ConnectionStore* connections, HistoryStore* history, ThemeStore* themes, QObject* parent = nullptr,
        Clock& clock = Clock::system());
    // Answers every password question still pending with none.
    ~AppState() override;

    // The live state object, or null when there is none.
    static AppState* current();

    ConnectionStore* connections() const { return m_connections; }
    HistoryStore* history() const { return m_history; }
    ThemeStore* themes() const { return m_themes; }
    // The vault the sessions' secrets are resolved against; set at start-up.
    VaultStore* vault() const { return m_vault; }
    void setVault(VaultStore* vault) { m_vault = vault; }
    // Where the sessions' saved secrets are read; set at start-up to the
    // application's worker, which must outlive this state. Without one the
    // state makes its own at first use.
    void setKeyring(KeyringWorker* keyring) { m_keyring = keyring; }
    KeyringWorker& keyring() override;
    Clock& clock() const { return m_clock; }

    // ---- sessions and selection
    const std::vector<SessionPtr>& sessions() const { return m_sessions; }
    SessionPtr sessionWithId(const QUuid& id) const;
    const std::optional<QUuid>& selectedSessionId() const { return m_selectedSessionId; }
    void setSelectedSessionId(const std::optional<QUuid>& id);
    SessionPtr selectedSession() const;
    std::vector<SessionPtr> tabSessions() const;
    const QSet<QUuid>& detachedSessionIds() const { return m_detachedSessionIds; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);
    LayoutMode layoutMode() const { return m_layoutMode; }
    void setLayoutMode(LayoutMode mode);
    int gridColumns() const { return m_gridColumns; }
    void setGridColumns(int columns);
    bool broadcastInput() const { return m_broadcastInput; }
    void setBroadcastInput(bool on);
    // Opens or brings forward a detached session's window; installed by the main window.
    std::function<void(const QUuid&)> openDetachedWindow;

    // ---- panels, sheets and the sidebar
    bool showHistory() const { return m_showHistory; }
    void setShowHistory(bool show);
    bool showAI() const { return m_showAI; }
    void setShowAI(bool show);
    bool sidebarVisible() const { return m_sidebarVisible; }
    void setSidebarVisible(bool visible);
    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    bool showAbout() const { return m_showAbout; }
    void setShowAbout(bool show);
    bool showWhatsNew() const { return m_showWhatsNew; }
    void setShowWhatsNew(bool show);
    bool showQuickSwitcher() const { return m_showQuickSwitcher; }
    void setShowQuickSwitcher(bool show);
    SidebarTab sidebarTab() const { return m_sidebarTab; }
    void setSidebarTab(SidebarTab tab);
    const VaultScope& vaultScope() const { return m_vaultScope; }
    void setVaultScope(const VaultScope& scope);
    const std::optional<QUuid>& selectedVaultItemId() const { return m_selectedVaultItemId; }
    void setSelectedVaultItemId(const std::optional<QUuid>& id);
    const QString& sidebarSearch() const { return m_sidebarSearch; }
    void setSidebarSearch(const QString& text);
    const std::optional<ConnectionProtocol>& sidebarProtoFilter() const { return m_sidebarProtoFilter; }
    void setSidebarProtoFilter(const std::optional<ConnectionProtocol>& filter);
    bool hideHosts() const { return m_hideHosts; }
    void setHideHosts(bool hide);
    const std::optional<VaultEditorRequest>& vaultEditor() const { return m_vaultEditor; }
    void setVaultEditor(const std::optional<VaultEditorRequest>& request);
    bool vaultNewGroupRequest() const { return m_vaultNewGroupRequest; }
    void setVaultNewGroupRequest(bool request);
    const std::optional<QString>& vaultImportRequest() const { return m_vaultImportRequest; }
    void setVaultImportRequest(const std::optional<QString>& groupPath);
    const std::optional<QuickPickTarget>& vaultQuickPick() const { return m_vaultQuickPick; }
    void setVaultQuickPick(const std::optional<QuickPickTarget>& target);
    int newConnectionTick() const { return m_newConnectionTick; }
    void requestNewConnection();
    const std::optional<BackupAction>& backupAction() const { return m_backupAction; }
    void setBackupAction(const std::optional<BackupAction>& action);
    const std::optional<FeedbackKind>& feedbackSheet() const { return m_feedbackSheet; }
    void setFeedbackSheet(const std::optional<FeedbackKind>& sheet);
    const std::optional<QString>& feedbackPrefill() const { return m_feedbackPrefill; }
    void setFeedbackPrefill(const std::optional<QString>& text);

    // True when the previous run ended uncleanly and crash prompts are on;
    // the main window sets it back to false when it offers the report.
    bool pendingCrashPrompt() const { return m_pendingCrashPrompt; }
    void setPendingCrashPrompt(bool pending) { m_pendingCrashPrompt = pending; }

    // Follows a vault group that was renamed (new path) or deleted (none).
    void followVaultGroupChange(const QString& oldPath, const std::optional<QString>& newPath);

    // ---- password questions from the SSH code. Questions wait in a queue
    // and are shown one after another; the front one is the sheet's.
    std::optional<InteractivePasswordRequest> interactivePasswordRequest() const;
    int pendingPasswordQuestions() const { return int(m_passwordQueue.size()); }
    // Answers the question shown (none: cancelled) and shows the next.
    void answerInteractivePassword(const std::optional<QString>& password);
    void askPassword(const QString& username, const QString& host, quint64 attemptToken, PasswordCompletion completion);
    // How many ended attempts are remembered for questions still on their way.
    std::size_t rememberedWithdrawals() const { return m_passwordQueue.rememberedWithdrawals(); }
    void withdrawPasswordQuestions(quint64 attemptToken);

    // ---- opening, focusing and closing
    const std::optional<SSHConnection>& passwordPromptConnection() const { return m_passwordPromptConnection; }
    void setPasswordPromptConnection(const std::optional<SSHConnection>& connection);
    const SessionPtr& closeConfirmSession() const { return m_closeConfirmSession; }
    void setCloseConfirmSession(const SessionPtr& session);

    void open(const SSHConnection& connection);
    void openSSH(const SSHConnection& connection, const std::optional<QString>& oneTimePassword);
    void openRDP(const SSHConnection& connection);
    void openSerial(const SSHConnection& connection);
    void openLocalTerminal();
    void submitPasswordPrompt(const QString& password);
    void openOrFocus(const SSHConnection& connection);
    void openFileBrowser(const SSHConnection& connection);
    void focusSession(const TerminalSession& session);
    void detachSession(const TerminalSession& session);
    void dockSession(const QUuid& id);
    void moveSession(const QUuid& id, const QUuid& beforeId);
    void moveSessionToEnd(const QUuid& id);
    void selectAdjacentTab(int offset);
    void closeSession(const SessionPtr& session, bool force);

    // ---- input routing, assistant, toasts and preferences
    // Copies input typed into one session to every other non-rdp session
    // while broadcast input is on; the bytes go unchanged.
    void sendInput(const QByteArray& bytes, const TerminalSession& source) override;
    // What sessions ask of the application (see SessionHost).
    void rememberDetectedOS(const QUuid& connectionId, const QString& hint) override;
    LinkedSecretSource* linkedSecrets() const override;
    void askAI(const QString& text, TerminalSession& session);
    void showAIPanel(TerminalSession& session);
    void askAIToExplainError(const QString& errorText, TerminalSession& session);
    const std::optional<QString>& toast() const { return m_toast; }
    int toastToken() const { return m_toastToken; }
    void showToast(const QString& text, double seconds);
    void applyThemeToSessions();
    void increaseFontSize();
    void decreaseFontSize();
    void applyTerminalPreferences();
    void reportConnectionError(const QString& error, const QString& host, const QString& username,
        const std::optional<QString>& details);
    static std::optional<QString> feedbackText(const QString& error, const QString& host, const QString& username,
        const std::optional<QString>& details);

    static constexpr double minimumFontSize = 9;
    static constexpr double maximumFontSize = 28;

Q_SIGNALS:
    void changed(AppState::Field field);
    void showWhatsNewChanged();

private:
    void publish(Field field) { Q_EMIT changed(field); }
    void addSession(const SessionPtr& session);
    void selectSession(const QUuid& id);
    void selectLastTabOrNone();
    void applyCurrentTheme(TerminalSession& session);
    void stepFontSize(double step);
    int indexOf(const QUuid& id) const;

    ConnectionStore* m_connections;
    HistoryStore* m_history;
    ThemeStore* m_themes;
    VaultStore* m_vault = nullptr;
    KeyringWorker* m_keyring = nullptr;
    std::unique_ptr<KeyringWorker> m_ownKeyring;
    Clock& m_clock;

    std::vector<SessionPtr> m_sessions;
    std::optional<QUuid> m_selectedSessionId;
    bool m_showHistory = false;
    bool m_showAI = false;
    bool m_sidebarVisible = true;
    bool m_showSettings = false;
    bool m_showAbout = false;
    bool m_showWhatsNew = false;
    SidebarTab m_sidebarTab = SidebarTab::connections;
    VaultScope m_vaultScope;
    std::optional<QUuid> m_selectedVaultItemId;
    QString m_sidebarSearch;
    std::optional<ConnectionProtocol> m_sidebarProtoFilter;
    bool m_hideHosts;
    std::optional<VaultEditorRequest> m_vaultEditor;
    bool m_vaultNewGroupRequest = false;
    std::optional<QString> m_vaultImportRequest;
    std::optional<QuickPickTarget> m_vaultQuickPick;
    LayoutMode m_layoutMode = LayoutMode::tabs;
    int m_gridColumns = 2;
    ContentMode m_contentMode = ContentMode::terminal;
    int m_newConnectionTick = 0;
    bool m_showQuickSwitcher = false;
    bool m_broadcastInput = false;
    std::optional<BackupAction> m_backupAction;
    std::optional<FeedbackKind> m_feedbackSheet;
    std::optional<QString> m_feedbackPrefill;
    QSet<QUuid> m_detachedSessionIds;
    bool m_pendingCrashPrompt = false;

    PasswordQuestionQueue m_passwordQueue;
    std::optional<SSHConnection> m_passwordPromptConnection;
    SessionPtr m_closeConfirmSession;
    std::optional<QString> m_toast;
    int m_toastToken = 0;
};

} // namespace vorel
