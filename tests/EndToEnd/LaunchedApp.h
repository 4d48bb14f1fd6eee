#pragma once

#include "App/SceneRegistry.h"
#include "App/VorelApp.h"
#include "State/AppState.h"
#include "Core/ConnectionStore.h"
#include "Core/DataDirectory.h"
#include "Core/JsonCoders.h"
#include "Core/StoreFile.h"
#include "MainWindow/MainWindow.h"
#include "SSH/Views/HostKeyAlert.h"
#include "Sessions/TerminalSession.h"
#include "SessionArea/TerminalContainerView.h"
#include "Sidebar/ConnectionTreeModel.h"
#include "Sidebar/ConnectionTreeView.h"
#include "Sidebar/SidebarView.h"
#include "Terminal/TerminalEngine.h"
#include "Terminal/Views/TerminalView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vorel::test {

// Runs the event loop until the condition holds or the time passes.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(10);
    }
    return true;
}

// The rows on the terminal's screen, scrollback left out: what the user sees.
inline QString screenText(TerminalView& view)
{
    view.processPendingOutput();
    const TerminalEngine& engine = view.engine();
    return engine.textBetween({0, engine.scrollbackCount()}, {engine.columns() - 1, engine.lineCount() - 1});
}

// Stands in for the user at the application's host-key alert: whenever one
// shows, records what it says and presses "Trust & Connect".
class TrustingUser {
public:
    struct Alert {
        QString text;
        QString informativeText;
        QString trustButtonText;
    };

    TrustingUser()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->objectName() != QLatin1String(HostKeyAlert::objectName)) continue;
                if (handled_.contains(box)) continue;
                handled_.append(box);
                auto* trust = box->findChild<QAbstractButton*>(QStringLiteral("trustButton"));
                alerts_.push_back({box->text(), box->informativeText(), trust ? trust->text() : QString()});
                if (trust) trust->click();
            }
        });
        poll_.start(20);
    }
    TrustingUser(const TrustingUser&) = delete;
    TrustingUser& operator=(const TrustingUser&) = delete;

    const std::vector<Alert>& alerts() const { return alerts_; }

private:
    QTimer poll_;
    QList<QPointer<QMessageBox>> handled_;
    std::vector<Alert> alerts_;
};

// A saved SSH connection to a loopback server.
inline SSHConnection savedServer(const QString& name, int port, const std::string& user, SSHAuthType auth)
{
    SSHConnection c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.username = QString::fromStdString(user);
    c.authType = auth;
    c.group = QStringLiteral("Servers");
    c.createdAt = QDateTime::currentDateTimeUtc();
    return c;
}

// The application started the way the program starts it: the saved
// connections are written to the data folder first, then VorelApp is created
// and launched, and its main window is shown on the offscreen screen.
// Construct it after the keyring and the servers it talks to, so it ends
// before them.
class LaunchedApp {
public:
    explicit LaunchedApp(const QList<SSHConnection>& records)
    {
        StoreFile::write(QDir(dataDirectory()).filePath(QStringLiteral("connections.json")),
            json::encode(encodeConnections(records)));
        app_ = std::make_unique<VorelApp>();
        app_->launch();
        window_ = qobject_cast<MainWindow*>(app_->scenes().window(SceneKind::mainWindow));
        if (!window_) {
            ADD_FAILURE() << "no main window after launch";
            return;
        }
        window_->resize(1280, 800);
        if (!QTest::qWaitForWindowExposed(window_)) ADD_FAILURE() << "the main window was never shown";
    }
    ~LaunchedApp()
    {
        // Sessions end before the services they use and the state that owns them.
        if (AppState* state = app_->appState()) {
            const auto sessions = state->sessions();
            for (const auto& session : sessions) state->closeSession(session, true);
        }
        QCoreApplication::processEvents();
    }

    AppState& state() { return *app_->appState(); }
    VaultStore& vault() { return *app_->vault(); }
    MainWindow& window() { return *window_; }
    SceneRegistry& scenes() { return app_->scenes(); }
    TerminalContainerView& area() { return *window_->sessionArea(); }

    // Double-clicks the sidebar row of a saved connection, as a user opens it.
    void doubleClickRow(const QUuid& id)
    {
        ConnectionTreeView* tree = window_->sidebar()->treeView();
        const QRect row = tree->visualRect(window_->sidebar()->model()->connectionIndex(id));
        ASSERT_TRUE(row.isValid()) << "the connection has no visible row in the sidebar";
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, row.center());
    }

    std::shared_ptr<TerminalSession> sessionOf(const QUuid& connectionId)
    {
        for (const auto& session : state().sessions())
            if (session->connection().id == connectionId) return session;
        return nullptr;
    }

private:
    std::unique_ptr<VorelApp> app_;
    QPointer<MainWindow> window_;
};

} // namespace vorel::test
