#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QTabWidget;

namespace vorel {

class AppState;
class ConnectionStore;
class HistoryStore;
class KeyringWorker;
class ThemeStore;
class VaultStore;

// The settings window: five tabs (General, Appearance, Terminal, Files, AI)
// and "Done". Every control writes its preference the moment it changes;
// "Done" only closes. Always opens on General.
class SettingsView : public QDialog {
    Q_OBJECT

public:
    struct Stores {
        ThemeStore* themes = nullptr;
        AppState* appState = nullptr;
        VaultStore* vault = nullptr;
        ConnectionStore* connections = nullptr;
        HistoryStore* history = nullptr;
        KeyringWorker* keyring = nullptr;
        // Why the app lock cannot be turned on (the system authenticator is
        // unavailable), or nothing when it can; unset: always can.
        std::function<std::optional<QString>()> appLockUnavailable;
    };

    explicit SettingsView(const Stores& stores, QWidget* parent = nullptr);

    const Stores& stores() const { return m_stores; }
    QTabWidget* tabs() const { return m_tabs; }

    // Closes the window, then runs the action on the main thread 0.3 s later.
    void dismissThen(std::function<void()> action);

private:
    Stores m_stores;
    QTabWidget* m_tabs = nullptr;
};

} // namespace vorel
