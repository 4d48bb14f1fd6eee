#include "App/VorelApp.h"

#include "App/AppDelegate.h"
#include "Assistant/HistoryStore.h"
#include "BrowserBridge/BrowserBridge.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Core/AppLock.h"
#include "Core/KeyringWorker.h"
#include "Core/SystemAuthenticator.h"
#include "FileManager/SFTPCommanderModel.h"
#include "FileManager/Views/SFTPCommanderView.h"
#include "MainWindow/ApplicationIcon.h"
#include "MainWindow/MainWindow.h"
#include "MainWindow/WindowPlacement.h"
#include "SSH/Views/HostKeyAlert.h"
#include "SSH/SSHService.h"
#include "Services/UsagePing.h"
#include "Services/VorelUpdater.h"
#include "Settings/Views/ShortcutsView.h"
#include "Services/WhatsNewStore.h"
#include "Terminal/ThemeStore.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "Vault/SecretClipboard.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "Vault/VaultStore.h"

#include <QApplication>
#include <QTimer>

namespace vorel {

VorelApp::VorelApp(QObject* parent) : QObject(parent)
{
    // Every window of the program carries its icon, in a window frame and a task bar alike.
    QApplication::setWindowIcon(applicationIcon());
    // The order matters: each store loads its saved state as it is created.
    m_appDelegate = new AppDelegate(this);
    // Every session's terminal is drawn by a view of its own.
    TerminalViewRegistry::install();
    VorelUpdater::shared().setOpenSessionCounter([] {
        const AppState* state = AppState::current();
        return state ? int(state->sessions().size()) : 0;
    });
    VorelUpdater::shared().applyAutoUpdate();
    // Not a child: it outlives every store and window that hands it work,
    // which the destructor deletes first.
    m_keyring = std::make_unique<KeyringWorker>(KeyringWorker::defaultDeadline, keychainServiceName);
    m_authenticator = std::make_unique<SystemAuthenticator>();
    // The lock is decided once, at launch.
    m_appLock = std::make_unique<AppLock>();
    m_connections = new ConnectionStore(*m_keyring, this);
    m_history = new HistoryStore(this);
    m_themes = new ThemeStore(this);
    m_vault = new VaultStore(*m_keyring, this);
    // The vault asks for the login password in a dialog of ours over the active window.
    m_vaultPrompt = new VaultAuthenticationPrompt(*m_authenticator, [] { return QApplication::activeWindow(); }, this);
    // Its prompts (a browser's requests among them) wait behind the lock screen.
    m_vaultPrompt->setAppLock(m_appLock.get());
    m_vault->setAuthenticator(m_vaultPrompt);
    BrowserBridge::start(m_vault);

    m_scenes = std::make_unique<SceneRegistry>();
    m_scenes->setFactory(SceneKind::mainWindow, [this](const QVariant&) -> std::unique_ptr<QWidget> {
        auto window = std::make_unique<MainWindow>(environment());
        new KeptPlacement(*window, QStringLiteral("vorel.mainWindowGeometry"));
        return window;
    });
    m_scenes->setFactory(SceneKind::shortcuts, [](const QVariant&) -> std::unique_ptr<QWidget> {
        return std::make_unique<ShortcutsView>();
    });
    // One file-manager window per saved connection, keyed by its id.
    m_scenes->setFactory(SceneKind::sftp, [this](const QVariant& value) -> std::unique_ptr<QWidget> {
        for (const SSHConnection& connection : m_connections->connections()) {
            if (connection.id.toString() != value.toString()) continue;
            auto view = std::make_unique<SFTPCommanderView>(connection);
            view->model().setHost(appState());
            return view;
        }
        return nullptr;
    });
    // A browser's "open": the window comes forward with the entry selected.
    BrowserBridge::setOpenItem([this](const QUuid& id) {
        m_scenes->open(SceneKind::mainWindow);
        if (!m_appState) return;
        m_appState->setSidebarTab(AppState::SidebarTab::vault);
        m_appState->setVaultScope(AppState::VaultScope{});
        m_appState->setSelectedVaultItemId(id);
    });
}

VorelApp::~VorelApp()
{
    // Browser requests waiting on a prompt are answered and their threads
    // joined while the vault they read is still there.
    BrowserBridge::shutdown();
    BrowserBridge::setOpenItem({});
    // Windows first, then what they were given, newest first.
    m_scenes.reset();
    const QObjectList owned = children();
    for (auto it = owned.crbegin(); it != owned.crend(); ++it) delete *it;
}

// Terminal sessions reach servers through SSHService; its password
// questions go through the registry the central state installs its queue in.
void VorelApp::connectSSHToTheWindow()
{
    SSHService::installAsFactory();
    HostKeyAlert::install();
}

AppState* VorelApp::appState()
{
    if (!m_appState) {
        m_appState = new AppState(m_connections, m_history, m_themes, this);
        m_appState->setVault(m_vault);
        connect(&m_vault->clipboard(), &SecretClipboard::toastRequested, m_appState, &AppState::showToast);
        m_appState->setKeyring(m_keyring.get());
        connectSSHToTheWindow();
        UsagePing::sendIfDue(QDateTime::currentDateTimeUtc(), m_appState);
    }
    return m_appState;
}

WhatsNewStore* VorelApp::whatsNew()
{
    if (!m_whatsNew) m_whatsNew = new WhatsNewStore(this);
    return m_whatsNew;
}

AppEnvironment VorelApp::environment()
{
    AppEnvironment environment{appState(), m_connections, m_history, m_themes, m_vault, whatsNew(), m_keyring.get(),
                               m_authenticator.get(), m_appLock.get()};
    environment.openWindow = [this](const QString& identifier) { m_scenes->openWindow(identifier); };
    environment.openFilesWindow = [this](const QUuid& id) { m_scenes->open(SceneKind::sftp, id.toString()); };
    return environment;
}

void VorelApp::launch()
{
    showMainWindow();
    QTimer::singleShot(0, m_appDelegate, &AppDelegate::applicationDidFinishLaunching);
}

void VorelApp::showMainWindow()
{
    m_scenes->open(SceneKind::mainWindow);
}

} // namespace vorel
