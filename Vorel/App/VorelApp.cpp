#include "App/VorelApp.h"

#include "App/AppDelegate.h"
#include "Assistant/HistoryStore.h"
#include "BrowserBridge/BrowserBridge.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Core/AppLock.h"
#include "Core/KeyringWorker.h"
#include "Core/SystemAuthenticator.h"
#include "MainWindow/MainWindow.h"
#include "SSH/Views/HostKeyAlert.h"
#include "SSH/SSHService.h"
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
    // The order matters: each store loads its saved state as it is created.
    m_appDelegate = new AppDelegate(this);
    // Every session's terminal is drawn by a view of its own.
    TerminalViewRegistry::install();
    VorelUpdater::shared().applyAutoUpdate();
    // Not a child: it outlives every store and window that hands it work,
    // which the destructor deletes first.
    m_keyring = std::make_unique<KeyringWorker>(KeyringWorker::defaultDeadline, keychainServiceName);
    m_authenticator = std::make_unique<SystemAuthenticator>();
    // The lock is decided once, at launch.
    m_appLock = std::make_unique<AppLock>();
    m_connections = new ConnectionStore(this);
    m_history = new HistoryStore(this);
    m_themes = new ThemeStore(this);
    m_vault = new VaultStore(*m_keyring, this);
    // The vault asks for the login password in a dialog of ours over the active window.
    m_vaultPrompt = new VaultAuthenticationPrompt(*m_authenticator, [] { return QApplication::activeWindow(); }, this);
    m_vault->setAuthenticator(m_vaultPrompt);
    BrowserBridge::start(m_vault);

    m_scenes = std::make_unique<SceneRegistry>();
    m_scenes->setFactory(SceneKind::mainWindow, [this](const QVariant&) -> std::unique_ptr<QWidget> {
        return std::make_unique<MainWindow>(environment());
    });
    m_scenes->setFactory(SceneKind::shortcuts, [](const QVariant&) -> std::unique_ptr<QWidget> {
        return std::make_unique<ShortcutsView>();
    });
}

VorelApp::~VorelApp()
{
    // Windows first, then what they were given, newest first.
    m_scenes.reset();
    const QObjectList owned = children();
    for (auto it = owned.crbegin(); it != owned.crend(); ++it) delete *it;
}

// Terminal sessions reach servers through SSHService, and its password
// questions go through the central state's queue to the main window.
void VorelApp::connectSSHToTheWindow()
{
    SSHService::installAsFactory();
    HostKeyAlert::install();
    SSHService::setInteractivePasswordHandler(
        [](const std::string& username, const std::string& host, std::uint64_t attemptToken,
           SSHService::PasswordAnswer answer) {
            askInteractivePassword(QString::fromStdString(username), QString::fromStdString(host), attemptToken,
                std::move(answer));
        },
        [](std::uint64_t attemptToken) { withdrawInteractivePassword(attemptToken); });
}

AppState* VorelApp::appState()
{
    if (!m_appState) {
        m_appState = new AppState(m_connections, m_history, m_themes, this);
        m_appState->setVault(m_vault);
        connect(&m_vault->clipboard(), &SecretClipboard::toastRequested, m_appState, &AppState::showToast);
        m_appState->setKeyring(m_keyring.get());
        connectSSHToTheWindow();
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
