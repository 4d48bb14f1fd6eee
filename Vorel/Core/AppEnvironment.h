#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace vorel {

class AppLock;
class AppState;
class ConnectionStore;
class HistoryStore;
class KeyringWorker;
class SystemAuthenticator;
class ThemeStore;
class VaultStore;
class WhatsNewStore;

// The long-lived objects that the application hands to its windows. They are
// owned by the application and outlive every window.
struct AppEnvironment {
    AppState* appState = nullptr;
    ConnectionStore* connections = nullptr;
    HistoryStore* history = nullptr;
    ThemeStore* themes = nullptr;
    VaultStore* vault = nullptr;
    WhatsNewStore* whatsNew = nullptr;
    // Every keyring call of the windows goes through it, off the main thread.
    KeyringWorker* keyring = nullptr;
    // The user's login password, checked through PAM (app lock, vault, bridge).
    SystemAuthenticator* authenticator = nullptr;
    // Locked at start when the user asked for it; nothing else opens until unlocked.
    AppLock* appLock = nullptr;
    // Opens a single window by its identifier ("shortcuts"), or brings it forward.
    std::function<void(const QString& identifier)> openWindow;
    // Opens, or brings forward, the file-manager window of a saved connection.
    std::function<void(const QUuid& connectionId)> openFilesWindow;
};

} // namespace vorel
