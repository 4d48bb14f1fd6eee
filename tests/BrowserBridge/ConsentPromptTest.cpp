// The consent prompt a browser request raises, as the user meets it: the
// application's own password dialog checked by PAM (a test service), shown
// only once the application is unlocked, and taken away when the bridge
// gives up on the request.
#include "BrowserTestSupport.h"
#include "DispatcherTestSupport.h"

#include "BrowserBridge/BridgeServer.h"
#include "BrowserLink/FrameIO.h"
#include "Core/AppLock.h"
#include "Core/SystemAuthenticator.h"
#include "Vault/Views/VaultAuthenticationPrompt.h"
#include "support/ChildProcess.h"
#include "support/KeyringFixture.h"
#include "support/PamTestService.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/VaultPromptUser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>

#include <atomic>
#include <thread>

namespace vorel {
namespace {

using test::VaultPromptUser;

// The real vault with the real password dialog, checked against PAM.
struct ConsentWorld {
    ConsentWorld()
        : pam(QString::fromStdString(service.folder()))
    {
        store.setAuthenticator(&prompt);
        site = addEntry(store, "Shop", "https://shop.example", "hunter2", VaultKind::password, "ann");
    }

    QByteArray reveal() const
    {
        return QJsonDocument(QJsonObject{{"cmd", "reveal"}, {"id", idText(site)}}).toJson(QJsonDocument::Compact);
    }

    test::KeyringFixture keyring;
    test::PamTestService service;
    SystemAuthenticator pam;
    VaultAuthenticationPrompt prompt{pam, [] { return nullptr; }};
    VaultStore store;
    VaultStoreBrowserVault vault{&store};
    VaultItem site;
    VaultPromptUser user;
};

// One request on a connection thread of its own, answered while the test
// goes on driving the main thread.
class Connection {
public:
    Connection(RequestDispatcher& dispatcher, QByteArray body)
        : m_thread([this, &dispatcher, body] {
            BridgeHandshake handshake;
            handshake.browser = QStringLiteral("Firefox");
            m_reply = dispatcher.handle(body, handshake, m_waits);
            m_done = true;
        })
    {
    }
    ~Connection()
    {
        m_waits->stop();
        m_thread.join();
    }
    bool answered() const { return m_done; }
    QJsonObject reply()
    {
        EXPECT_TRUE(test::spinUntil([this] { return answered(); }));
        return QJsonDocument::fromJson(m_reply).object();
    }

private:
    std::shared_ptr<BridgeWaits> m_waits = std::make_shared<BridgeWaits>();
    QByteArray m_reply;
    std::atomic<bool> m_done = false;
    std::thread m_thread;
};

bool wrongPasswordShown()
{
    QDialog* dialog = VaultPromptUser::dialog();
    return dialog && dialog->findChild<QLabel*>(QStringLiteral("error"))->isVisible();
}

TEST(ConsentPrompt, ABrowserRevealIsAnsweredOnlyAfterTheLoginPassword)
{
    ConsentWorld w;
    RequestDispatcher dispatcher;
    dispatcher.setVault(&w.vault);
    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray& body, const BridgeHandshake& handshake,
                         const std::shared_ptr<BridgeWaits>& waits) { return dispatcher.handle(body, handshake, waits); };
    BridgeServer server(VOREL_TEST_PROXY, handler);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());

    // The browser's request through the real host and socket.
    test::CommandResult result;
    std::atomic<bool> done = false;
    std::thread browser([&] {
        result = runProxy(VOREL_TEST_PROXY, {w.reveal().toStdString()});
        done = true;
    });
    ASSERT_TRUE(w.user.sees());
    EXPECT_EQ(VaultPromptUser::dialog()->findChild<QLabel*>(QStringLiteral("reason"))->text(),
              QStringLiteral("Vorel is trying to show “Shop” in Vorel Test Browser."));
    // A wrong password is checked and refused; the browser still waits.
    w.user.types(QStringLiteral("not-it"));
    ASSERT_TRUE(test::spinUntil(wrongPasswordShown));
    EXPECT_FALSE(done);
    w.user.types(QString::fromStdString(w.service.password()));
    ASSERT_TRUE(test::spinUntil([&] { return done.load(); }));
    browser.join();

    const std::vector<QJsonObject> replies = replyObjects(result.output);
    ASSERT_EQ(replies.size(), 1u) << result.errors;
    EXPECT_EQ(replies[0].value("password").toString(), "hunter2");
    EXPECT_EQ(w.user.prompts, 2);
    EXPECT_EQ(VaultPromptUser::dialog(), nullptr);
}

TEST(ConsentPrompt, APromptTheBridgeGaveUpOnClosesItsDialog)
{
    ConsentWorld w;

    // The wait runs out: the browser is told "timeout" and the dialog goes.
    RequestDispatcher shortWait(RequestDispatcher::Limits{std::chrono::milliseconds(1500), std::chrono::seconds(120)});
    shortWait.setVault(&w.vault);
    {
        Connection connection(shortWait, w.reveal());
        ASSERT_TRUE(w.user.sees());
        const QPointer<QDialog> dialog = VaultPromptUser::dialog();
        EXPECT_EQ(connection.reply().value("error").toString(), "timeout");
        EXPECT_TRUE(test::spinUntil([&] { return !dialog; }));
    }

    // The bridge is switched off while the prompt is up: refused, and the dialog goes.
    // (From here on the wait never runs out by itself.)
    RequestDispatcher dispatcher(RequestDispatcher::Limits{std::chrono::hours(1), std::chrono::hours(1)});
    dispatcher.setVault(&w.vault);
    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray& body, const BridgeHandshake& handshake,
                         const std::shared_ptr<BridgeWaits>& waits) { return dispatcher.handle(body, handshake, waits); };
    BridgeServer server(VOREL_TEST_PROXY, handler);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());
    test::CommandResult result;
    std::atomic<bool> done = false;
    std::thread browser([&] {
        result = runProxy(VOREL_TEST_PROXY, {w.reveal().toStdString()});
        done = true;
    });
    ASSERT_TRUE(w.user.sees());
    const QPointer<QDialog> dialog = VaultPromptUser::dialog();
    server.stop();
    ASSERT_TRUE(test::spinUntil([&] { return done.load(); }));
    browser.join();
    const std::vector<QJsonObject> replies = replyObjects(result.output);
    ASSERT_EQ(replies.size(), 1u) << result.errors;
    EXPECT_EQ(replies[0].value("error").toString(), "denied");
    EXPECT_TRUE(test::spinUntil([&] { return !dialog; }));
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());

    // The browser goes away (its host ends) while the prompt is up: the dialog goes too.
    const std::string requests = test::makeTempDir("consent") + "/requests";
    test::writeTextFile(requests, encodeFrame(w.reveal().toStdString()));
    test::ProcessLaunch launch;
    launch.argv = {VOREL_TEST_PROXY};
    launch.stdinPath = requests;
    test::ChildProcess host(launch);
    ASSERT_TRUE(w.user.sees());
    const QPointer<QDialog> unanswered = VaultPromptUser::dialog();
    host.stop();
    EXPECT_TRUE(test::spinUntil([&] { return !unanswered; }));
}

TEST(ConsentPrompt, PromptsWaitBehindTheAppLockAndShowOnceUnlocked)
{
    ConsentWorld w;
    AppLock lock(true, nullptr);
    w.prompt.setAppLock(&lock);
    RequestDispatcher shortWait(RequestDispatcher::Limits{std::chrono::milliseconds(1500), std::chrono::seconds(120)});
    shortWait.setVault(&w.vault);
    RequestDispatcher dispatcher;
    dispatcher.setVault(&w.vault);

    // Both ask while locked; no dialog comes up, and the first one's wait runs out meanwhile.
    Connection late(dispatcher, w.reveal());
    Connection gone(shortWait, w.reveal());
    EXPECT_EQ(gone.reply().value("error").toString(), "timeout");
    // Its withdrawal was posted before the reply: let it land.
    drainEvents();
    EXPECT_EQ(VaultPromptUser::dialog(), nullptr);
    EXPECT_FALSE(late.answered());

    // Unlocked: the request still waiting gets its dialog, the one that gave up none.
    lock.unlock();
    w.user.types(QString::fromStdString(w.service.password()), QStringLiteral("show “Shop” in Firefox"));
    EXPECT_EQ(late.reply().value("password").toString(), "hunter2");
    test::spinUntil([] { return false; }, 300);
    EXPECT_EQ(VaultPromptUser::dialog(), nullptr);
    EXPECT_EQ(w.user.prompts, 1);
}

} // namespace
} // namespace vorel
