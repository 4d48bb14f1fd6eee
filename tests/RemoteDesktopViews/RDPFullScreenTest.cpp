// The full-screen window: its ways out (Esc twice, Ctrl+Alt+Enter, the
// application's commands, a dropped connection), the hint card, and what
// leaving it hands back to the session view's canvas.
#include "Core/UserDefaults.h"
#include "RemoteDesktop/RDPEngineEvent.h"
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPFullScreenController.h"
#include "RemoteDesktop/Views/RDPFullScreenHint.h"
#include "RemoteDesktop/Views/RDPFullScreenWindow.h"
#include "tests/RemoteDesktopViews/RDPViewTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using namespace std::chrono_literals;

// A store that counts as connected, without an engine behind it.
void markConnected(RDPFrameStore& store)
{
    // Only the state is set; a test that checks what happens on a drop feeds a second event to the
    // same store later.
    RDPEngineEvent connected;
    connected.state = RDPEngineState::connected;
    store.handleEngineEvent(connected);
}

// Pumps until the controller reports closed and returns false after 5 seconds, so callers can
// assert on it. Deferred deletes are delivered by hand because nested event processing does not
// run each pending deleteLater by itself.
bool closed(const RDPFullScreenController& controller)
{
    return pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !controller.isOpen();
    }, 5s);
}

TEST(RDPFullScreen, EscapeTwiceWithinSixTenthsLeavesAndOtherKeysTakeTheirRoutes)
{
    RDPFrameStore store;
    markConnected(store);
    RDPFullScreenController controller(&store, false);
    // The application's window, with its New connection command.
    QWidget main;
    auto* newConnection = new QAction(&main);
    newConnection->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    main.addAction(newConnection);
    int newConnections = 0;
    QObject::connect(newConnection, &QAction::triggered, [&] { ++newConnections; });
    main.show();

    // One key press and its expected outcome. The time is the event's own timestamp in
    // milliseconds, swallowed is what handleKeyPress must return, and stillOpen is the window's
    // state after that press.
    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        quint64 time;
        bool swallowed;
        bool stillOpen;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
    };
    // The limit itself is too late: 3600 - 3000 = 600 does not leave, but that press becomes the
    // first of a new pair, so 3700 - 3600 = 100 does. Times grow from case to case with gaps well
    // over 600 ms, so an Esc from one case cannot pair with an Esc from the next.
    const Case cases[] = {
        {"Esc then Esc 0.5 s later", {{Qt::Key_Escape, {}, 1000, false, true}, {Qt::Key_Escape, {}, 1500, true, false}}},
        {"Esc, Esc 0.6 s later, a third 0.1 s after that",
            {{Qt::Key_Escape, {}, 3000, false, true}, {Qt::Key_Escape, {}, 3600, false, true},
                {Qt::Key_Escape, {}, 3700, true, false}}},
        {"Ctrl+Alt+Enter", {{Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, 5000, true, false}}},
        {"Ctrl+Alt+N stays", {{Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, 6000, false, true}}},
        {"Ctrl+F goes to the remote computer", {{Qt::Key_F, Qt::ControlModifier, 6100, false, true}}},
        {"Ctrl+Shift+N leaves and runs New connection",
            {{Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, 7000, true, false}}},
    };
    for (const Case& c : cases) {
        controller.toggle();
        ASSERT_TRUE(controller.isOpen()) << c.name;
        for (const Press& press : c.presses) {
            QKeyEvent event(QEvent::KeyPress, press.key, press.modifiers);
            // The timestamp is set by hand, so the 0.5 and 0.6 second gaps are exact and the test
            // does not have to wait for them.
            event.setTimestamp(press.time);
            EXPECT_EQ(controller.handleKeyPress(&event), press.swallowed) << c.name << " at " << press.time;
            // Runs the deletions the key press may have queued, so that isOpen is read after the
            // window had its chance to go away.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(controller.isOpen(), press.stillOpen) << c.name << " at " << press.time;
        }
        // A case that ends with the window open must close it, or the next case's toggle would
        // leave full screen instead of entering it.
        if (controller.isOpen()) controller.exit();
        ASSERT_TRUE(closed(controller)) << c.name;
    }
    // Counted once after all cases, so it proves both that Ctrl+Shift+N ran the command and that
    // Ctrl+Alt+N and the others did not.
    EXPECT_EQ(newConnections, 1);
}

// Needs the dismissed setting to be unset at the start; it is the stored setting, not the
// controller, that the last part relies on to keep the card away.
TEST(RDPFullScreen, TheHintCardShowsUntilItIsDismissedOnce)
{
    RDPFrameStore store;
    markConnected(store);
    RDPFullScreenController controller(&store, false);
    controller.toggle();
    ASSERT_TRUE(controller.isOpen());
    RDPFullScreenHint* hint = controller.window()->hint();
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    // Leaving without pressing Got it must not count as a dismissal, which the second opening
    // checks.
    controller.exit();
    ASSERT_TRUE(closed(controller));

    // Shown again, then dismissed with Got it.
    controller.toggle();
    // Fetched again because the earlier pointer belongs to the window that was just closed.
    hint = controller.window()->hint();
    ASSERT_TRUE(hint);
    hint->findChild<QPushButton*>(QStringLiteral("gotIt"))->click();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(UserDefaults::storedBool(RDPFullScreenHint::dismissedKey), true);
    controller.exit();
    ASSERT_TRUE(closed(controller));

    controller.toggle();
    // After a dismissal the window has no card at all, whereas just after the click the card still
    // existed and was merely hidden.
    EXPECT_FALSE(controller.window()->hint());
    controller.exit();
    ASSERT_TRUE(closed(controller));
}

TEST(RDPFullScreen, ADroppedConnectionLeavesFullScreen)
{
    RDPFrameStore store;
    RDPFullScreenController controller(&store, false);
    // Not connected when opened: it closes right after opening.
    controller.toggle();
    ASSERT_TRUE(closed(controller));

    markConnected(store);
    controller.toggle();
    // Gives the check that closed the unconnected window above time to run, so still being open
    // afterwards means something.
    pumpFor(100ms);
    ASSERT_TRUE(controller.isOpen());
    RDPEngineEvent ended;
    ended.state = RDPEngineState::ended;
    ended.reason = RDPEndReason::dropped;
    store.handleEngineEvent(ended);
    EXPECT_TRUE(closed(controller));
}

TEST(RDPFullScreen, LeavingReleasesHeldKeysAndHandsTheFramesBackWithASizeRequest)
{
    // Declared first and so destroyed last: the canvases and the controller below all use its
    // store.
    ConnectedStore peer;
    ASSERT_TRUE(peer.sawLine("DISP_READY")) << peer.server.events();
    QWidget view;
    auto* inline_ = new RDPCanvas(&peer.store, false, &view);
    view.resize(640, 400);
    inline_->setGeometry(0, 0, 640, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Waits for the inline canvas's first size request, so that it cannot be mixed up with the
    // requests that follow.
    ASSERT_TRUE(peer.sawLine("LAYOUT 640x400")) << peer.server.events();

    RDPFullScreenController controller(&peer.store, false);
    // The hand-back happens through this callback: the inline canvas becomes the one that draws,
    // then asks for its own size. The checks after leaving depend on both calls.
    controller.onClosed = [&] {
        inline_->takeOverFrameSink();
        inline_->requestOwnSize();
    };
    controller.toggle();
    ASSERT_TRUE(controller.isOpen());
    RDPCanvas* full = controller.window()->canvas();
    EXPECT_TRUE(full->ownsFrameSink());
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    const QSize fullPixels = RDPCanvas::devicePixels(full->size(), full->devicePixelRatioF());
    // The canvas must fill the screen without margins. The screen's geometry is in logical pixels,
    // so this equality holds at scale 1 only; at scale 2 the device pixels would be twice as many.
    ASSERT_EQ(fullPixels, screen);
    ASSERT_TRUE(peer.sawLine("LAYOUT " + std::to_string(screen.width()) + "x" + std::to_string(screen.height())))
        << peer.server.events();
    // The inline canvas does not draw meanwhile, so its resizes are not sent.
    inline_->resize(600, 380);
    // A request that must not come can only be checked after a wait long enough for it to have
    // been sent.
    pumpFor(600ms);
    EXPECT_EQ(peer.server.count("LAYOUT 600x380"), 0);

    // Ctrl held in full screen, then Esc twice.
    full->setFocus();
    // X keycode 37 is left Ctrl, scan code 0x1D. The test sends no release for it, so the release
    // seen later has to come from leaving full screen.
    sendKey(full, QEvent::KeyPress, Qt::Key_Control, 37);
    ASSERT_TRUE(peer.sawLine("KEY 4000 001d"));
    // The first Esc goes to the remote computer, since it may be meant for it. The second comes
    // 20300 - 20000 = 300 ms later, inside the limit, and the held Ctrl does not stop the two from
    // forming a pair.
    sendKey(full, QEvent::KeyPress, Qt::Key_Escape, 9, QStringLiteral("\x1b"), Qt::ControlModifier, 20000);
    ASSERT_TRUE(peer.sawLine("KEY 4000 0001")) << peer.server.events();
    sendKey(full, QEvent::KeyPress, Qt::Key_Escape, 9, QStringLiteral("\x1b"), Qt::ControlModifier, 20300);
    // Checked without pumping events: the controller counts as closed as soon as the second Esc is
    // handled.
    EXPECT_FALSE(controller.isOpen());
    ASSERT_TRUE(peer.sawLine("KEY 8000 001d")) << peer.server.events();
    // Esc had no release event either, so it is let go along with Ctrl; otherwise both would stay
    // pressed on the remote computer.
    ASSERT_TRUE(peer.sawLine("KEY 8000 0001")) << peer.server.events();
    // The second Esc never reached the remote computer.
    EXPECT_EQ(peer.server.count("KEY 4000 0001"), 1);
    // At once, the inline canvas draws again and the remote desktop takes its size.
    EXPECT_TRUE(inline_->ownsFrameSink());
    // This size was set while full screen was open and had been requested zero times until then,
    // so the line can only come from the hand-back.
    ASSERT_TRUE(peer.sawLine("LAYOUT 600x380")) << peer.server.events();
    EXPECT_TRUE(closed(controller));
    EXPECT_TRUE(peer.store.shutdown(5s));
}

} // namespace
} // namespace vorel::test
