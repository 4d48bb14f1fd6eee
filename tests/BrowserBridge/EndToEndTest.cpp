// The whole way a browser request travels: the real native-messaging host,
// started as a browser starts it, through the bridge's socket to the
// dispatcher and the real vault with a private keyring, and back.
#include "BrowserTestSupport.h"
#include "DispatcherTestSupport.h"

#include "BrowserBridge/BridgeServer.h"
#include "support/KeyringFixture.h"
#include "support/VaultWaits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace vorel {
namespace {

TEST(EndToEnd, TheHostGetsAnswersFromTheVault)
{
    test::KeyringFixture keyring;
    VaultStore store;
    ScriptedConsentVault vault(&store);
    // Store, vault, dispatcher and server are declared in this order because each later one works
    // through the address of an earlier one; destruction runs backwards, so the server goes first.
    RequestDispatcher dispatcher;
    dispatcher.setVault(&vault);
    const VaultItem site = addEntry(store, "Shop", "https://shop.example", "hunter2", VaultKind::password, "ann");
    // The RFC 6238 test key ("12345678901234567890").
    ASSERT_TRUE(test::setTOTPAndWait(store, "GEZDGNBVGY3DQOJQGEZDGNBVGY3DQOJQ", site.id).done);

    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray& body, const BridgeHandshake& handshake,
                         const std::shared_ptr<BridgeWaits>& waits) { return dispatcher.handle(body, handshake, waits); };
    BridgeServer server(VOREL_TEST_PROXY, handler);
    // An empty text means the start succeeded. The host connects to this socket, so the server has
    // to be up before runProxy begins.
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());

    const std::string id = idText(site).toStdString();
    test::CommandResult result;
    std::atomic<bool> done = false;
    // The host runs on its own thread because the main thread has to keep processing events while
    // requests are answered; blocking here on runProxy would stall both sides.
    std::thread browser([&] {
        // Four messages go through one run of the host, and the replies are checked below in the
        // same order. The fill comes before the totp request, so its approval has already opened
        // the grace period.
        result = runProxy(VOREL_TEST_PROXY,
                          {R"({"cmd":"lookup","domain":"https://www.shop.example/cart"})",
                           R"({"cmd":"fill","id":")" + id + R"(","domain":"shop.example"})",
                           R"({"cmd":"totp","id":")" + id + R"(","domain":"www.shop.example"})",
                           R"({"cmd":"save","domain":"new.example","username":"bo","password":"pw"})"});
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    browser.join();

    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const std::vector<QJsonObject> replies = replyObjects(result.output);
    ASSERT_EQ(replies.size(), 4u);
    ASSERT_EQ(replies[0].value("items").toArray().size(), 1);
    EXPECT_EQ(replies[0].value("items").toArray().first().toObject().value("id").toString().toStdString(), id);
    EXPECT_EQ(replies[1].value("username").toString(), "ann");
    EXPECT_EQ(replies[1].value("password").toString(), "hunter2");
    EXPECT_TRUE(replies[1].value("hasTOTP").toBool());
    // The code depends on the current time, so only its form of six digits is checked, not its
    // value.
    EXPECT_TRUE(replies[2].value("code").toString().contains(QRegularExpression("^[0-9]{6}$")));
    EXPECT_EQ(replies[2].value("period").toInt(), 30);
    EXPECT_EQ(replies[3].value("error").toString(), "needs-consent");
    // The one prompt is the fill's, as its reason shows. Approval set graceOpen, so a later reveal
    // that allows grace passes without being recorded, and the save was turned down without
    // reaching revealSecret.
    ASSERT_EQ(vault.prompts.size(), 1u);
    EXPECT_EQ(vault.prompts[0]->reason, "fill “Shop” into shop.example in Vorel Test Browser");
}

TEST(EndToEnd, SwitchingIntegrationOffAnswersAWaitingPromptWithItsRefusal)
{
    test::KeyringFixture keyring;
    VaultStore store;
    ScriptedConsentVault vault(&store);
    // Has to be set before the request: with the default approve the delete would be answered at
    // once and nothing would be left waiting when the server stops.
    vault.answer = ScriptedConsentVault::Answer::hold;
    RequestDispatcher dispatcher;
    dispatcher.setVault(&vault);
    const VaultItem site = addEntry(store, "Shop", "https://shop.example", "hunter2");
    BridgeServer::Handler handler;
    handler.handle = [&](const QByteArray& body, const BridgeHandshake& handshake,
                         const std::shared_ptr<BridgeWaits>& waits) { return dispatcher.handle(body, handshake, waits); };
    BridgeServer server(VOREL_TEST_PROXY, handler);
    ASSERT_EQ(server.start(socketFolder(), socketPath()), QString());

    test::CommandResult result;
    std::atomic<bool> done = false;
    std::thread browser([&] {
        result = runProxy(VOREL_TEST_PROXY, {R"({"cmd":"delete","id":")" + idText(site).toStdString() + R"("})"});
        done = true;
    });
    while (vault.prompts.empty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Stopping only after the prompt is recorded makes sure the delete is really waiting for
    // consent. The main thread then goes on processing events, so that the refusal can travel back
    // to the host.
    server.stop();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    browser.join();
    drainEvents();

    const std::vector<QJsonObject> replies = replyObjects(result.output);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].value("error").toString(), "denied");
    EXPECT_TRUE(vault.prompts[0]->withdrawn);
    // A late approval, given after the browser was already told "denied". The held callback still
    // runs with the secret, but it must not carry out the delete.
    vault.answerHeld(0, true);
    drainEvents();
    // Counted after draining, so a deletion queued by the late approval would have had its chance
    // to run and would show as 0 here.
    EXPECT_EQ(store.items().size(), 1);
}

} // namespace
} // namespace vorel
