// Real key events on the assistant's "Run this command?" alert: Return and
// Enter, coming through the X server as a hurried user's would, cancel a
// dangerous command; nothing reaches the session's shell.
#include "Assistant/AIChatModel.h"
#include "Assistant/AssistantSecrets.h"
#include "Assistant/HistoryStore.h"
#include "Assistant/VorelGateway.h"
#include "Assistant/Views/AIPanelView.h"
#include "Core/Keychain.h"
#include "Core/KeyringWorker.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/KeyringFixture.h"
#include "support/RunCommand.h"
#include "KeyLog.h"
#include "RealKeyPresses.h"
#include "tests/Assistant/AssistantTestSupport.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(RealKeys, ReturnAndEnterOnTheRunThisCommandAlertCancelIt)
{
    const KeyLog keys;
    qputenv("SHELL", KeyLog::shell);

    KeyringFixture keyring;
    KeyringWorker worker;
    ASSERT_TRUE(keychainSave(QStringLiteral("t"), AssistantSecrets::serviceCredentialAccount,
        KeychainAccessibility::afterFirstUnlock));
    HttpRoute route;
    route.method = "POST";
    route.path = "/v1/chat/completions";
    route.chunks = streamedReply({QStringLiteral("1. df -h\n2. rm -rf /var/log/old  # DANGER\n")});
    LocalHttpServer server({route});
    VorelGateway gateway(QUrl(QString::fromStdString(server.url("/v1"))), nullptr);

    HistoryStore history;
    auto session = TerminalSession::initLocal(QStringLiteral("Local"), &history);
    session->startLocalShell();
    TerminalView& shell = *TerminalViewRegistry::view(session->id());
    AIChatModel model(gateway, worker);
    model.setOwner(session);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->addWidget(&shell, 1);
    AIPanelView panel(model);
    row->addWidget(&panel);
    const auto giveBack = qScopeGuard([&] {
        row->removeWidget(&shell);
        shell.setParent(nullptr); // the view belongs to its session
    });
    window.move(0, 0);
    window.resize(1100, 700);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitUntil([&] { return shell.engine().screenText().contains("keylog ready"); }));

    model.setInput(QStringLiteral("clear the old logs"));
    model.send();
    auto runButtons = [&] { return panel.conversation()->findChildren<QPushButton*>(QStringLiteral("run")); };
    ASSERT_TRUE(waitUntil([&] { return !model.sending() && runButtons().size() == 2; }));

    for (const char* key : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(key);
        runButtons()[1]->click();
        QMessageBox* alert = panel.confirmation();
        ASSERT_NE(alert, nullptr);
        // With no window manager, X gives a new window the keyboard only when
        // asked: the test asks, as a window manager would.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        runChecked({"xdotool", "windowfocus", "--sync", std::to_string(alert->winId())}, onDisplay());
        ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
        pressKeys(key);
        ASSERT_TRUE(waitUntil([&] { return panel.confirmation() == nullptr; }))
            << "the shell got: " << keys.bytes().toStdString();
    }
    // Keys and commands do reach this shell: the safe command arrives, alone.
    runButtons()[0]->click();
    ASSERT_TRUE(waitUntil([&] { return keys.bytes().contains("df -h"); })) << keys.bytes().toStdString();
    EXPECT_FALSE(keys.bytes().contains("rm -rf")) << keys.bytes().toStdString();

    session->disconnect();
}

} // namespace
} // namespace vorel::test
