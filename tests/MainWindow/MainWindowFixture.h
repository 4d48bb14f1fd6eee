#pragma once

#include "Assistant/HistoryStore.h"
#include "Core/AppEnvironment.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"
#include "MainWindow/MainToolbar.h"
#include "MainWindow/MainWindow.h"
#include "SessionArea/TerminalContainerView.h"
#include "Terminal/ThemeStore.h"
#include "Vault/VaultStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vorel::test {

// Runs the event loop until the condition holds or 20 seconds pass.
inline bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
    return true;
}

// Saved connections written to the data folder before the stores load, as
// at start-up.
struct SavedConnections {
    explicit SavedConnections(const QList<SSHConnection>& records)
    {
        if (records.isEmpty()) return;
        StoreFile::write(QDir(dataDirectory()).filePath(QStringLiteral("connections.json")),
            json::encode(encodeConnections(records)));
    }
};

inline SSHConnection savedRecord(const QString& name, ConnectionProtocol proto = ConnectionProtocol::ssh)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = name + QStringLiteral(".invalid");
    c.username = QStringLiteral("root");
    c.group = QStringLiteral("Servers");
    c.proto = proto;
    c.createdAt = QDateTime::currentDateTimeUtc();
    return c;
}

// The real stores, the central state and the main window over them, shown
// on the offscreen screen. Local shells run /bin/sh.
struct MainWindowFixture {
    explicit MainWindowFixture(const QList<SSHConnection>& records = {})
        : saved(records)
    {
        qputenv("SHELL", "/bin/sh");
        window.resize(1280, 800);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) ADD_FAILURE() << "the main window was never shown";
    }
    ~MainWindowFixture()
    {
        // Shells end before the state that owns them.
        const auto sessions = state.sessions();
        for (const auto& session : sessions) state.closeSession(session, true);
    }

    TerminalContainerView& area() { return *window.sessionArea(); }
    MainToolbar& toolbar() { return *window.toolbar(); }
    std::shared_ptr<TerminalSession> openLocal()
    {
        toolbar().newLocalTerminal()->trigger();
        return state.sessions().back();
    }

    SavedConnections saved;
    ConnectionStore connections;
    HistoryStore history;
    ThemeStore themes;
    VaultStore vault;
    AppState state{&connections, &history, &themes};
    MainWindow window{AppEnvironment{&state, &connections, &history, &themes, &vault, nullptr}};
};

} // namespace vorel::test
