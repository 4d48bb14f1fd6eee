// The engine and the frame store against FreeRDP's shadow server sharing an
// Xvfb display on loopback: certificate questions, frames, input, stop.
#include "RemoteDesktop/RDPFrameRenderer.h"
#include "RemoteDesktop/RDPFrameStore.h"
#include "support/RDPShadowServerFixture.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"
#include "tests/RemoteDesktop/RDPTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds.
constexpr auto kWait = std::chrono::seconds(30);

// Every test gets its own server and certificate folder. All stores made within one test share
// that folder, which is how an answer given to one store can be remembered by the next.
class RDPShadowServerTest : public ::testing::Test {
protected:
    RDPShadowServerFixture server;
    QString certificates = QString::fromStdString(makeTempDir("rdpcerts"));

    // The store keeps a pointer to the answerer and callbacks into the outcomes, so both must
    // outlive it. Callers declare them before the store for that reason.
    std::unique_ptr<RDPFrameStore> makeStore(CertificateAnswerer& answerer, StoreOutcomes& outcomes)
    {
        auto store = std::make_unique<RDPFrameStore>();
        store->setCertificateFolder(certificates);
        store->setCertificateDelegate(&answerer);
        outcomes.watch(*store);
        return store;
    }

    // Connects, waits for the outcome, then stops and waits for the engine.
    bool connectOnce(CertificateAnswerer& answerer)
    {
        StoreOutcomes outcomes;
        auto store = makeStore(answerer, outcomes);
        store->connect(loopbackRequest(server.port()));
        // The result is not checked here: after a timeout the connected count is still 0 and the
        // method returns false, just as for a refused connection.
        pumpUntil([&] { return outcomes.connected > 0 || !outcomes.failed.isEmpty(); }, kWait);
        const bool connected = outcomes.connected > 0;
        EXPECT_TRUE(store->shutdown(std::chrono::seconds(10)));
        return connected;
    }
};

// Button 0 of the first-use question is "Trust & Connect". The two connections use separate
// stores, so the trust can only carry over through the shared folder.
TEST_F(RDPShadowServerTest, FirstUseQuestionAndTrustIsRemembered)
{
    CertificateAnswerer trust(0);
    ASSERT_TRUE(connectOnce(trust));
    ASSERT_EQ(trust.questions.size(), 1);
    const RDPCertificateQuestion& q = trust.questions.first();
    EXPECT_FALSE(q.changed);
    EXPECT_EQ(q.title, QStringLiteral("The identity of \u201c127.0.0.1\u201d can\u2019t be verified."));
    EXPECT_EQ(q.buttons, (QStringList{"Trust & Connect", "Connect Once", "Cancel"}));
    EXPECT_TRUE(q.body.contains(QStringLiteral("This is the first time you're connecting to 127.0.0.1:%1.")
                                    .arg(server.port())));
    EXPECT_TRUE(q.body.contains(QStringLiteral("\nFingerprint:\n")));

    // Trusted for good: the next connection asks nothing.
    CertificateAnswerer again(2);
    // Button 2 would cancel, so this connection succeeds only if no question is put.
    EXPECT_TRUE(connectOnce(again));
    EXPECT_TRUE(again.questions.isEmpty());
}

// Had "Connect Once" been remembered, the second store would connect without asking and its cancel
// button would never be used.
TEST_F(RDPShadowServerTest, ConnectOnceIsNotRememberedAndCancelRefuses)
{
    CertificateAnswerer once(1);
    ASSERT_TRUE(connectOnce(once));
    EXPECT_EQ(once.questions.size(), 1);

    CertificateAnswerer cancel(2);
    StoreOutcomes outcomes;
    auto store = makeStore(cancel, outcomes);
    store->connect(loopbackRequest(server.port()));
    ASSERT_TRUE(pumpUntil([&] { return !outcomes.failed.isEmpty(); }, kWait));
    EXPECT_EQ(cancel.questions.size(), 1);
    // Comparing the whole list also checks that the refusal is reported exactly once.
    EXPECT_EQ(outcomes.failed, QStringList{"connection failed"});
    EXPECT_EQ(store->statusText(), "connection failed");
    EXPECT_EQ(outcomes.connected, 0);
}

// The button order differs from the first-use question: index 0 is "Cancel" here, so the same
// number that trusted the old certificate refuses the new one.
TEST_F(RDPShadowServerTest, AChangedCertificateGetsItsOwnQuestion)
{
    CertificateAnswerer trust(0);
    ASSERT_TRUE(connectOnce(trust));
    server.start(/*newCertificate=*/true);

    CertificateAnswerer cancel(0); // Cancel is first and the default
    StoreOutcomes outcomes;
    auto store = makeStore(cancel, outcomes);
    store->connect(loopbackRequest(server.port()));
    // Also ends on a connection, so a wrongly accepted certificate fails the checks at once
    // instead of after the full wait.
    ASSERT_TRUE(pumpUntil([&] { return !outcomes.failed.isEmpty() || outcomes.connected; }, kWait));
    ASSERT_EQ(cancel.questions.size(), 1);
    const RDPCertificateQuestion& q = cancel.questions.first();
    EXPECT_TRUE(q.changed);
    EXPECT_EQ(q.buttons, (QStringList{"Cancel", "Trust New Certificate"}));
    EXPECT_EQ(q.defaultButton, 0);
    EXPECT_EQ(q.style, RDPCertificateQuestion::Style::critical);
    EXPECT_EQ(q.title, QStringLiteral("\u26a0\ufe0e Certificate changed for \u201c127.0.0.1\u201d"));
    EXPECT_TRUE(q.body.contains(QStringLiteral("presented a DIFFERENT certificate")));
    EXPECT_EQ(outcomes.connected, 0);

    // The refusal left the old certificate on record, so the question comes up again. Button 1 now
    // replaces it, and the last connection asks nothing.
    CertificateAnswerer trustNew(1);
    EXPECT_TRUE(connectOnce(trustNew));
    EXPECT_EQ(trustNew.questions.size(), 1);
    CertificateAnswerer quiet(0);
    EXPECT_TRUE(connectOnce(quiet));
    EXPECT_TRUE(quiet.questions.isEmpty());
}

// Follows a frame from the server through the store's sink into the renderer, then sends input the
// other way and looks for it as X events on the shared display.
TEST_F(RDPShadowServerTest, FramesArriveAtTheDisplaySizeAndInputReachesTheDesktop)
{
    // Started before the client connects, so that no input event can be missed.
    XEventWatcher watcher(server.display());
    CertificateAnswerer trust(1);
    StoreOutcomes outcomes;
    auto store = makeStore(trust, outcomes);
    RDPFrameRenderer renderer;
    // Atomic, so the count holds whichever thread reports a frame.
    std::atomic<int> rendered{0};
    renderer.onFrameReady = [&] { ++rendered; };
    store->setFrameSink([&](const QImage& frame) { renderer.show(frame); });
    store->connect(loopbackRequest(server.port(), 800, 600));
    ASSERT_TRUE(pumpUntil([&] { return store->hasFrame(); }, kWait)) << store->statusText().toStdString();
    EXPECT_EQ(outcomes.connected, 1);
    EXPECT_TRUE(store->connected());
    // The shadow server shows its own screen, whatever size was asked for.
    EXPECT_EQ(store->remoteWidth(), server.display().width());
    EXPECT_EQ(store->remoteHeight(), server.display().height());
    EXPECT_EQ(renderer.frameSize(), QSize(server.display().width(), server.display().height()));
    EXPECT_GT(rendered.load(), 0);

    // A replay hands the kept frame to a newly installed sink.
    QSize replayed;
    store->setFrameSink([&](const QImage& frame) { replayed = frame.size(); });
    // The size is checked with no event pumping in between, so the replay has to call the sink
    // before it returns.
    store->replayLastFrame();
    EXPECT_EQ(replayed, QSize(server.display().width(), server.display().height()));

    VorelRDPClient* client = store->client();
    ASSERT_NE(client, nullptr);
    // A press combines the button with the down flag, 0x1000 | 0x8000 = 0x9000. The release sends
    // 0x1000 alone.
    constexpr quint16 move = 0x0800, button1 = 0x1000, down = 0x8000;
    client->sendPointer(move, 200, 200);
    client->sendPointer(button1 | down, 200, 200);
    client->sendPointer(button1, 200, 200);
    // The second argument tells press from release; leaving out the second call would keep the key
    // held on the remote desktop.
    client->sendScancode(0x1E, true, false); // A
    client->sendScancode(0x1E, false, false);
    EXPECT_TRUE(pumpUntil([&] { return watcher.saw("ButtonPress") && watcher.saw("ButtonRelease"); }, kWait))
        << watcher.log();
    // Keysym 0x61 is the lowercase letter: the scan code arrives without Shift.
    EXPECT_TRUE(pumpUntil([&] { return watcher.saw("KeyPress") && watcher.saw("(keysym 0x61, a)"); }, kWait))
        << watcher.log();
}

// A stop asked for on this side must not look like a drop or a sign-out, since a session would
// answer those by reconnecting or closing.
TEST_F(RDPShadowServerTest, StopEndsTheSessionPromptlyAndQuietly)
{
    CertificateAnswerer trust(1);
    StoreOutcomes outcomes;
    auto store = makeStore(trust, outcomes);
    store->connect(loopbackRequest(server.port()));
    ASSERT_TRUE(pumpUntil([&] { return store->connected(); }, kWait));
    EXPECT_TRUE(store->shutdown(std::chrono::seconds(5)));
    // The final status may still be waiting in the event loop when shutdown returns, so it is
    // pumped for.
    EXPECT_TRUE(pumpUntil([&] { return store->statusText() == "Session closed"; }, kWait));
    EXPECT_FALSE(store->connected());
    EXPECT_EQ(outcomes.dropped, 0);
    EXPECT_EQ(outcomes.closedByUser, 0);
}

// With hold set, the answerer never presses its button, and the engine is left waiting for an
// answer. Shutdown has to supply one itself to finish within five seconds.
TEST_F(RDPShadowServerTest, StopWhileTheCertificateQuestionIsOpenAnswersCancel)
{
    CertificateAnswerer holder(0);
    holder.hold = true;
    StoreOutcomes outcomes;
    auto store = makeStore(holder, outcomes);
    store->connect(loopbackRequest(server.port()));
    ASSERT_TRUE(pumpUntil([&] { return holder.held != nullptr; }, kWait));
    EXPECT_TRUE(store->shutdown(std::chrono::seconds(5)));
    EXPECT_TRUE(holder.held->answered());
    // Leaves time for a late callback, so the zero counts below mean something.
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(outcomes.connected, 0);
    EXPECT_EQ(outcomes.closedByUser, 0);
    EXPECT_EQ(outcomes.dropped, 0);
    // Nothing was trusted: the next connection asks again.
    CertificateAnswerer next(1);
    EXPECT_TRUE(connectOnce(next));
    EXPECT_EQ(next.questions.size(), 1);
}

// The counterpart of the stop test: the connection is lost without a request from this side, so
// the drop callback fires and the sign-out one does not. The store must still shut down in time
// afterwards.
TEST_F(RDPShadowServerTest, AKilledServerIsReportedAsADrop)
{
    CertificateAnswerer trust(0);
    StoreOutcomes outcomes;
    auto store = makeStore(trust, outcomes);
    store->connect(loopbackRequest(server.port()));
    ASSERT_TRUE(pumpUntil([&] { return store->connected(); }, kWait));
    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return outcomes.dropped > 0; }, kWait));
    EXPECT_EQ(outcomes.closedByUser, 0);
    EXPECT_FALSE(store->connected());
    EXPECT_TRUE(store->shutdown(std::chrono::seconds(5)));
}

} // namespace
} // namespace vorel::test
