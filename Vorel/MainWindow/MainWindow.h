#pragma once

#include "Core/AppEnvironment.h"
#include "MainWindow/AboutView.h"
#include "MainWindow/EditorTarget.h"
#include "MainWindow/QuickSwitcherView.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QKeySequence;
class QLabel;
class QMessageBox;
class QSplitter;

namespace vorel {

class AppLockOverlay;
class AppMenuBar;
class AppSessionStatus;
class AssistantConversations;
class DetailArea;
class VorelGateway;
class BackupSheet;
class DetachedWindows;
class ConnectionEditorDialog;
class MainToolbar;
class ProductSheets;
class SidebarState;
class SidebarView;
class SSHPasswordPrompt;
class TerminalContainerView;
class VaultScreens;

// The main window: the connection sidebar beside the session area, the
// toolbar, the toast, and the sheets and alerts the central state asks for.
// Each sheet is window-modal, opened with open(), and shown exactly while
// the state that drives it is set; every way of closing it clears that state.
class VaultQuickPickPresenter;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(const AppEnvironment& environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    const AppEnvironment& environment() const { return m_environment; }

    // Loads the what's-new content and opens the what's-new sheet when the
    // user has not yet seen its version ("vorel.whatsnew.seenVersion"), then
    // looks for newer content; what that finds shows at a later start. Tells
    // the user once about data files that could not be read.
    void runStartTask();

    // Opens the connection editor for the target; a target with the id of
    // the open sheet keeps that sheet.
    void openEditor(const EditorTarget& target);

    SidebarView* sidebar() const { return m_sidebar; }
    TerminalContainerView* sessionArea() const { return m_sessionArea; }
    MainToolbar* toolbar() const { return m_toolbar; }
    AppMenuBar* appMenuBar() const { return m_menuBar; }
    DetailArea* detailArea() const { return m_detail; }
    // The assistant's conversations, for every window that shows one.
    AssistantConversations* conversations() const { return m_conversations; }
    ConnectionEditorDialog* editorDialog() const;
    std::optional<QString> editorTargetId() const;
    SSHPasswordPrompt* connectionPrompt() const;
    SSHPasswordPrompt* serverPrompt() const;
    VaultQuickPickPresenter* vaultQuickPick() const { return m_vaultQuickPick; }
    QMessageBox* closeConfirmation() const;
    // The backup sheet while the central state asks for one, else null.
    BackupSheet* backupSheet() const;
    QMessageBox* setAsideAlert() const;
    QLabel* toastLabel() const { return m_toast; }
    DetachedWindows* detachedWindows() const { return m_detached; }
    // The lock screen while the application is locked, else null.
    AppLockOverlay* lockOverlay() const;
    // The About sheet and the quick switcher while the state asks for them, else null.
    AboutView* aboutSheet() const { return m_about; }
    QuickSwitcherView* quickSwitcher() const;
    // The settings, feedback and what's-new sheets and the update notice.
    ProductSheets* productSheets() const { return m_productSheets; }
    // The vault browser and the entry editor; null without a vault.
    VaultScreens* vaultScreens() const { return m_vaultScreens; }

    // The title of the close confirmation for a session (none: no session).
    static QString closeConfirmationTitle(const QString& sessionTitle, bool hostsHidden, bool hasSession);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void wireSidebar();
    void onStateChanged(int field);
    void presentConnectionPrompt();
    void presentServerPrompt();
    void presentCloseConfirmation();
    void presentToast();
    void presentBackupSheet();
    void presentAbout();
    void presentQuickSwitcher();
    // Gives the keyboard to the terminal of the session the window shows:
    // a torn-off session's window its own, this window the selected one.
    void focusSessionIn(QWidget& window);
    void tellAboutSetAsideFiles();
    // The alert's text for these set-aside files: those whose contents were
    // lost apart from those of which the readable part was kept.
    QString setAsideText(const QStringList& files) const;
    void placeToast();
    bool isLocked() const;
    void presentWhatWaitedForTheLock();

    AppEnvironment m_environment;
    bool m_startTaskQueued = false;
    bool m_setAsideTold = false;
    QSplitter* m_splitter = nullptr;
    SidebarState* m_sidebarState = nullptr;
    SidebarView* m_sidebar = nullptr;
    AppSessionStatus* m_sessionStatus = nullptr;
    TerminalContainerView* m_sessionArea = nullptr;
    MainToolbar* m_toolbar = nullptr;
    AppMenuBar* m_menuBar = nullptr;
    VorelGateway* m_gateway = nullptr;
    AssistantConversations* m_conversations = nullptr;
    DetailArea* m_detail = nullptr;
    QLabel* m_toast = nullptr;
    ProductSheets* m_productSheets = nullptr;
    VaultScreens* m_vaultScreens = nullptr;
    VaultQuickPickPresenter* m_vaultQuickPick = nullptr;
    std::optional<EditorTarget> m_editorTarget;
    QPointer<ConnectionEditorDialog> m_editor;
    QPointer<SSHPasswordPrompt> m_connectionPrompt;
    QPointer<SSHPasswordPrompt> m_serverPrompt;
    QUuid m_serverPromptId;
    QPointer<QMessageBox> m_closeConfirmation;
    QPointer<BackupSheet> m_backupSheet;
    QPointer<QMessageBox> m_setAsideAlert;
    QPointer<AppLockOverlay> m_lockOverlay;
    DetachedWindows* m_detached = nullptr;
    QPointer<AboutView> m_about;
    QPointer<QuickSwitcherOverlay> m_quickSwitcher;
    // The window that had the keyboard when the switcher opened over this one.
    QPointer<QWidget> m_quickSwitcherOpener;
};

} // namespace vorel
