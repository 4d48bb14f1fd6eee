// Keys typed into a canvas as our own RDP server receives them: scan codes
// by position, characters for keys without one, and the release of every
// held key when the canvas loses the keyboard or goes away.
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "support/TestEnvironment.h"
#include "tests/RemoteDesktopViews/RDPViewTestSupport.h"
#include "tests/Sessions/SessionTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using namespace std::chrono_literals;

TEST(RDPCanvasInput, KeysGoByPositionAndHeldKeysAreReleasedWhenTheKeyboardLeaves)
{
    ConnectedStore peer;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* canvas = new RDPCanvas(&peer.store, false, &window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(canvas, 1);
    layout->addWidget(elsewhere);
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    canvas->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return canvas->hasFocus(); }));

    // Ctrl+C by position: Ctrl down, C down and up; Ctrl stays down. The
    // server reads presses with the protocol's down flag, 0x4000.
    sendKey(canvas, QEvent::KeyPress, Qt::Key_Control, 37);
    sendKey(canvas, QEvent::KeyPress, Qt::Key_C, 54, QStringLiteral("\x03"), Qt::ControlModifier);
    sendKey(canvas, QEvent::KeyRelease, Qt::Key_C, 54, QStringLiteral("\x03"), Qt::ControlModifier);
    // AltGr is the extended Alt.
    sendKey(canvas, QEvent::KeyPress, Qt::Key_AltGr, 108);
    ASSERT_TRUE(peer.sawLine("KEY 4000 001d")) << peer.server.events();
    ASSERT_TRUE(peer.sawLine("KEY 4000 002e"));
    ASSERT_TRUE(peer.sawLine("KEY 8000 002e"));
    ASSERT_TRUE(peer.sawLine("KEY 4100 0038")) << peer.server.events();
    EXPECT_EQ(peer.server.count("KEY 8000 001d"), 0);

    // A keypad digit has no entry: its character goes, on press only. So
    // does a character beyond the basic plane, as two surrogates.
    sendKey(canvas, QEvent::KeyPress, Qt::Key_7, 79, QStringLiteral("7"), Qt::KeypadModifier);
    sendKey(canvas, QEvent::KeyRelease, Qt::Key_7, 79, QStringLiteral("7"), Qt::KeypadModifier);
    sendKey(canvas, QEvent::KeyPress, Qt::Key_unknown, 191, QString::fromUtf8("\xF0\x9F\x98\x80"));
    // A control character of a key without an entry is not sent.
    sendKey(canvas, QEvent::KeyPress, Qt::Key_unknown, 192, QStringLiteral("\x01"));
    ASSERT_TRUE(peer.sawLine("UNICODE 4000 0037"));
    ASSERT_TRUE(peer.sawLine("UNICODE 8000 0037"));
    ASSERT_TRUE(peer.sawLine("UNICODE 4000 d83d"));
    ASSERT_TRUE(peer.sawLine("UNICODE 4000 de00"));
    EXPECT_EQ(peer.server.count("UNICODE 4000 0037"), 1);
    EXPECT_EQ(peer.server.count("UNICODE 4000 0001"), 0);

    // Tab goes to the remote computer, not to the next widget.
    sendKey(canvas, QEvent::KeyPress, Qt::Key_Tab, 23, QStringLiteral("\t"));
    ASSERT_TRUE(peer.sawLine("KEY 4000 000f"));
    sendKey(canvas, QEvent::KeyRelease, Qt::Key_Tab, 23, QStringLiteral("\t"));
    ASSERT_TRUE(peer.sawLine("KEY 8000 000f"));
    EXPECT_TRUE(canvas->hasFocus());

    // Focus moves away: Ctrl and AltGr are let go on the remote computer.
    elsewhere->setFocus();
    ASSERT_TRUE(peer.sawLine("KEY 8000 001d")) << peer.server.events();
    ASSERT_TRUE(peer.sawLine("KEY 8100 0038")) << peer.server.events();
    EXPECT_TRUE(canvas->heldKeys().empty());
    // Their releases arriving later are not sent again.
    sendKey(canvas, QEvent::KeyRelease, Qt::Key_Control, 37);
    pumpFor(200ms);
    EXPECT_EQ(peer.server.count("KEY 8000 001d"), 1);

    // The canvas goes away with Shift held: Shift is released.
    canvas->setFocus();
    sendKey(canvas, QEvent::KeyPress, Qt::Key_Shift, 50);
    ASSERT_TRUE(peer.sawLine("KEY 4000 002a"));
    delete canvas;
    ASSERT_TRUE(peer.sawLine("KEY 8000 002a")) << peer.server.events();
    EXPECT_TRUE(peer.store.shutdown(5s));
}

TEST(RDPCanvasInput, ResizesWaitForAPauseAndOnlyTheCanvasThatDrawsAsks)
{
    ConnectedStore peer;
    ASSERT_TRUE(peer.sawLine("DISP_READY")) << peer.server.events();
    QWidget window;
    auto* canvas = new RDPCanvas(&peer.store, false, &window);
    window.resize(700, 500);
    canvas->setGeometry(0, 0, 700, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(peer.sawLine("LAYOUT 700x500")) << peer.server.events();

    // A drag of the window edge: many sizes, one request after it stops.
    for (int step = 1; step <= 10; ++step) {
        canvas->resize(700 + step * 10, 500 + step * 6);
        QTest::qWait(40);
    }
    EXPECT_TRUE(canvas->resizePending());
    ASSERT_TRUE(peer.sawLine("LAYOUT 800x560")) << peer.server.events();
    pumpFor(600ms);
    EXPECT_EQ(peer.server.count("LAYOUT"), 2) << peer.server.events();

    // A second canvas takes the sink; the first one's resizes are not sent.
    QWidget other;
    auto* second = new RDPCanvas(&peer.store, false, &other);
    other.resize(900, 640);
    second->setGeometry(0, 0, 900, 640);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(second->ownsFrameSink());
    EXPECT_FALSE(canvas->ownsFrameSink());
    ASSERT_TRUE(peer.sawLine("LAYOUT 900x640")) << peer.server.events();
    canvas->resize(720, 520);
    pumpFor(700ms);
    EXPECT_EQ(peer.server.count("LAYOUT 720x520"), 0);

    // The drawing canvas goes away: the one still shown takes over and
    // sizes the remote desktop to itself again.
    delete second;
    EXPECT_TRUE(canvas->ownsFrameSink());
    canvas->resize(740, 540);
    ASSERT_TRUE(peer.sawLine("LAYOUT 740x540")) << peer.server.events();
    EXPECT_TRUE(peer.store.shutdown(5s));
}

} // namespace
} // namespace vorel::test
