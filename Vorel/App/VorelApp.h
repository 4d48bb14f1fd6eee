#pragma once

#include "App/SceneRegistry.h"
#include "Core/AppEnvironment.h"

#include <QObject>

#include <memory>

namespace vorel {

class AppDelegate;
class VaultAuthenticationPrompt;

// The application: creates the long-lived stores in a fixed order, builds the
// central state and the what's-new store when first needed, and declares the
// windows. The stores outlive every window.
class VorelApp : public QObject {
    Q_OBJECT

public:
    explicit VorelApp(QObject* parent = nullptr);
    ~VorelApp() override;

    AppDelegate* appDelegate() const { return m_appDelegate; }
    ConnectionStore* connections() const { return m_connections; }
    HistoryStore* history() const { return m_history; }
    ThemeStore* themes() const { return m_themes; }
    VaultStore* vault() const { return m_vault; }
    // Built on first use.
    AppState* appState();
    WhatsNewStore* whatsNew();
    // Everything a window is given; builds the central state when needed.
    AppEnvironment environment();

    SceneRegistry& scenes() { return *m_scenes; }

    // Opens the main window and lets the delegate finish launching.
    void launch();
    // Opens the main window, or brings it forward when it is open.
    void showMainWindow();

private:
    static void connectSSHToTheWindow();
    AppDelegate* m_appDelegate = nullptr;
    std::unique_ptr<KeyringWorker> m_keyring;
    std::unique_ptr<SystemAuthenticator> m_authenticator;
    std::unique_ptr<AppLock> m_appLock;
    ConnectionStore* m_connections = nullptr;
    HistoryStore* m_history = nullptr;
    ThemeStore* m_themes = nullptr;
    VaultStore* m_vault = nullptr;
    VaultAuthenticationPrompt* m_vaultPrompt = nullptr;
    AppState* m_appState = nullptr;
    WhatsNewStore* m_whatsNew = nullptr;
    std::unique_ptr<SceneRegistry> m_scenes;
};

} // namespace vorel
