#pragma once

#include "Assistant/HistoryStore.h"
#include "Core/AppEnvironment.h"
#include "Core/ConnectionStore.h"
#include "MainWindow/MainWindow.h"
#include "State/AppState.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

namespace vorel::test {

struct AppDeskOptions {
    QSize size{1100, 700};
    // The login shell of the local terminals opened on the desk.
    QByteArray shell = "/bin/sh";
    // What the window opens single windows ("shortcuts") with; nothing when empty.
    std::function<void(const QString& identifier)> openWindow;
};

// The application's stores and state and its main window, made as the
// application makes them, the window shown at the display's top-left corner
// and asked for the keyboard. Every session is closed when the desk goes.
struct AppDesk {
    explicit AppDesk(AppDeskOptions options = {})
        : environment(environmentWith(std::move(options.openWindow)))
        , window(environment)
    {
        qputenv("SHELL", options.shell);
        window.move(0, 0);
        window.resize(options.size);
        window.show();
        window.activateWindow();
    }
    ~AppDesk()
    {
        // Shells end before the state that owns them.
        const auto sessions = state.sessions();
        for (const auto& session : sessions) state.closeSession(session, true);
    }
    AppDesk(const AppDesk&) = delete;
    AppDesk& operator=(const AppDesk&) = delete;

    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state{&connections, &history, &themes};
    AppEnvironment environment;
    MainWindow window;

private:
    AppEnvironment environmentWith(std::function<void(const QString&)> openWindow)
    {
        AppEnvironment made;
        made.appState = &state;
        made.connections = &connections;
        made.history = &history;
        made.themes = &themes;
        made.vault = &vault;
        made.openWindow = std::move(openWindow);
        return made;
    }
};

} // namespace vorel::test
