// The remote-desktop views' rules as tables: letter-boxing and pointer
// positions, device-pixel sizes, the scan codes of X keycodes, wheel and
// touchpad steps, button swapping, key routes, status colours and masks.
#include "RemoteDesktop/Views/RDPCanvas.h"
#include "RemoteDesktop/Views/RDPHeldKeys.h"
#include "RemoteDesktop/Views/RDPKeyRoute.h"
#include "RemoteDesktop/Views/RDPKeyTable.h"
#include "RemoteDesktop/Views/RDPSessionView.h"
#include "RemoteDesktop/Views/RDPStatusScreen.h"
#include "RemoteDesktop/Views/RDPWheelSteps.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

TEST(RDPViewRules, LetterboxAndPointerPositions)
{
    const QSizeF bounds(1000, 500);
    const QSizeF remote(1920, 1080);
    // The smaller of the two scales wins: 1000 / 1920 = 0.521 and 500 / 1080 = 0.463, so the
    // picture is 1920 x 0.463 = 888.9 wide and fills the height. The rest is split evenly, (1000 -
    // 888.9) / 2 = 55.6 on each side.
    const QRectF rect = RDPCanvas::contentRect(bounds, remote);
    EXPECT_NEAR(rect.width(), 888.9, 0.05);
    EXPECT_NEAR(rect.height(), 500, 1e-9);
    EXPECT_NEAR(rect.x(), 55.6, 0.05);
    EXPECT_NEAR(rect.y(), 0, 1e-9);

    struct Case {
        QPointF at;
        QPoint remote;
    };
    // Points are shifted by the picture's origin, divided by the scale and held inside the
    // desktop. 250 / 0.463 gives 540; 499.9 / 0.463 is about 1079.8 and gives 1079, so fractions
    // are cut off. The picture's right edge would be pixel 1920, one past the last, and is held at
    // 1919.
    const Case cases[] = {
        {rect.topLeft(), {0, 0}},
        {{0, 250}, {0, 540}},          // the left bar: the left edge
        {{999, 499.9}, {1919, 1079}},  // the right bar: the right edge
        {{rect.right(), 0}, {1919, 0}},
        {rect.center(), {960, 540}},
    };
    for (const Case& c : cases) {
        const std::optional<QPoint> p = RDPCanvas::remotePoint(c.at, bounds, remote);
        // Stops before the empty optional could be dereferenced below.
        ASSERT_TRUE(p);
        EXPECT_EQ(*p, c.remote) << c.at.x() << "," << c.at.y();
    }
    // A tall desktop in a wide area: bars above and below are none, left and right are.
    const QRectF tall = RDPCanvas::contentRect(QSizeF(800, 600), QSizeF(600, 800));
    // The height limits here: 600 / 800 = 0.75, so the width is 600 x 0.75 = 450 and each side bar
    // is (800 - 450) / 2 = 175.
    EXPECT_DOUBLE_EQ(tall.height(), 600);
    EXPECT_DOUBLE_EQ(tall.x(), 175);
    // Before the first frame the whole area counts and no point has a pixel.
    EXPECT_EQ(RDPCanvas::contentRect(bounds, QSizeF()), QRectF(0, 0, 1000, 500));
    // A default QSizeF is invalid, with both sides at -1, so there is no scale to divide by and
    // the result is an empty optional rather than a clamped point.
    EXPECT_FALSE(RDPCanvas::remotePoint({10, 10}, bounds, QSizeF()));
}

TEST(RDPViewRules, SizesInDevicePixels)
{
    // The debounced request and the start size, on screens of scale 1 and 2.
    EXPECT_EQ(RDPCanvas::devicePixels(QSizeF(1000, 600), 2), QSize(2000, 1200));
    // Rounds to the nearest pixel, each side for itself: 1000.25 goes down and 600.75 goes up.
    EXPECT_EQ(RDPCanvas::devicePixels(QSizeF(1000.25, 600.75), 1), QSize(1000, 601));
    // Scales first and rounds after: 100.5 x 2 = 201 exactly, while rounding first would give 101
    // x 2 = 202. 10.25 x 2 = 20.5 goes up to 21.
    EXPECT_EQ(RDPCanvas::devicePixels(QSizeF(100.5, 10.25), 2), QSize(201, 21));
    EXPECT_EQ(RDPSessionView::startSize(QSizeF(800, 600), 2), QSize(1600, 1200));
    // A side that comes out too small becomes 0 without touching the other: 90 x 2 = 180 is
    // dropped while 1200 stays.
    EXPECT_EQ(RDPSessionView::startSize(QSizeF(90, 600), 2), QSize(0, 1200));
    // The start size cuts fractions off instead of rounding: 100.9 x 2 = 201.8 becomes 201, where
    // devicePixels would give 202.
    EXPECT_EQ(RDPSessionView::startSize(QSizeF(100.9, 300), 2), QSize(201, 600));
    // The limit applies to device pixels: 150 is too small at scale 1, though the same size at
    // scale 2 would be 300.
    EXPECT_EQ(RDPSessionView::startSize(QSizeF(150, 150), 1), QSize(0, 0));
}

TEST(RDPViewRules, ScanCodesOfXKeycodes)
{
    struct Case {
        const char* key;
        quint32 keycode;
        std::optional<RDPScancode> scancode;
    };
    // The second member marks an extended key. In the plain rows the scan code is the keycode
    // minus 8, for example 37 - 8 = 29 = 0x1D for left Ctrl. The extended rows do not follow that
    // rule, and some share a code with a plain key: keypad Enter and Return are both 0x1C, so the
    // flag alone tells them apart.
    const Case cases[] = {
        {"Escape", 9, RDPScancode{0x01, false}},
        {"1", 10, RDPScancode{0x02, false}},
        {"=", 21, RDPScancode{0x0D, false}},
        {"Backspace", 22, RDPScancode{0x0E, false}},
        {"Tab", 23, RDPScancode{0x0F, false}},
        {"Q", 24, RDPScancode{0x10, false}},
        {"Return", 36, RDPScancode{0x1C, false}},
        {"left Ctrl", 37, RDPScancode{0x1D, false}},
        {"A", 38, RDPScancode{0x1E, false}},
        {"`", 49, RDPScancode{0x29, false}},
        {"left Shift", 50, RDPScancode{0x2A, false}},
        {"\\", 51, RDPScancode{0x2B, false}},
        {"/", 61, RDPScancode{0x35, false}},
        {"right Shift", 62, RDPScancode{0x36, false}},
        {"left Alt", 64, RDPScancode{0x38, false}},
        {"Space", 65, RDPScancode{0x39, false}},
        {"F1", 67, RDPScancode{0x3B, false}},
        {"F10", 76, RDPScancode{0x44, false}},
        {"F11", 95, RDPScancode{0x57, false}},
        {"F12", 96, RDPScancode{0x58, false}},
        {"keypad Enter", 104, RDPScancode{0x1C, true}},
        {"right Ctrl", 105, RDPScancode{0x1D, true}},
        {"Print", 107, RDPScancode{0x37, true}},
        {"right Alt", 108, RDPScancode{0x38, true}},
        {"Home", 110, RDPScancode{0x47, true}},
        {"Up", 111, RDPScancode{0x48, true}},
        {"Page Up", 112, RDPScancode{0x49, true}},
        {"Left", 113, RDPScancode{0x4B, true}},
        {"Right", 114, RDPScancode{0x4D, true}},
        {"End", 115, RDPScancode{0x4F, true}},
        {"Down", 116, RDPScancode{0x50, true}},
        {"Page Down", 117, RDPScancode{0x51, true}},
        {"Insert", 118, RDPScancode{0x52, true}},
        {"Delete", 119, RDPScancode{0x53, true}},
        {"left Super", 133, RDPScancode{0x5B, true}},
        {"right Super", 134, RDPScancode{0x5C, true}},
        {"Menu", 135, RDPScancode{0x5D, true}},
        // Typed as characters, or not at all.
        {"keypad *", 63, std::nullopt},
        {"Caps Lock", 66, std::nullopt},
        {"Num Lock", 77, std::nullopt},
        {"Scroll Lock", 78, std::nullopt},
        {"keypad 7", 79, std::nullopt},
        {"keypad +", 86, std::nullopt},
        {"keypad 0", 90, std::nullopt},
        {"keypad .", 91, std::nullopt},
        {"ISO key", 94, std::nullopt},
        {"keypad /", 106, std::nullopt},
        {"Pause", RDPKeyTable::pauseKeycode, std::nullopt},
        {"F13", 191, std::nullopt},
        {"no keycode", 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RDPKeyTable::forXKeycode(c.keycode), c.scancode) << c.key;
    // The Pause row above uses the constant itself, so it could not notice a changed value; this
    // line pins it.
    EXPECT_EQ(RDPKeyTable::pauseKeycode, 127u);
}

TEST(RDPViewRules, WheelAndTouchpadSteps)
{
    // One wheel event and the notches it must yield at once. The angle is in Qt's eighths of a
    // degree, 120 to a mouse notch.
    struct Step {
        int angle;
        int pixels;
        int notches;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Both units collect until they fill a notch: 120 of angle, or 10 pixels. So 25 pixels give 2
    // and keep 5, and the next 5 complete a third. On a change of direction the remainder is
    // thrown away: after 90, two steps of -60 make -120 and one notch back, whereas keeping the 90
    // would leave -30 and none. 1200 is ten notches but yields 2.
    const Case cases[] = {
        {"a mouse notch either way", {{120, 0, 1}, {-120, 0, -1}}},
        {"half notches add up", {{60, 0, 0}, {60, 0, 1}, {60, 0, 0}}},
        {"fine steps of 15 make a notch at the eighth", {{15, 0, 0}, {15, 0, 0}, {15, 0, 0}, {15, 0, 0},
                                                         {15, 0, 0}, {15, 0, 0}, {15, 0, 0}, {15, 0, 1}}},
        {"a touchpad delta of 25 is two notches and half of one kept", {{0, 25, 2}, {0, 5, 1}}},
        {"touchpad deltas of 4 are not lost", {{0, 4, 0}, {0, 4, 0}, {0, 4, 1}}},
        {"pixels win over the angle of the same event", {{240, 10, 1}}},
        {"a change of direction starts afresh", {{90, 0, 0}, {-60, 0, 0}, {-60, 0, -1}}},
        {"a burst is cut to one message's range", {{1200, 0, 2}, {-1200, 0, -2}, {0, 100, 2}}},
        {"nothing vertical", {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // A new object for each case, because the remainder outlives a call: the half-notch case
        // ends with 60 still collected.
        RDPWheelSteps wheel;
        for (const Step& step : c.steps) EXPECT_EQ(wheel.add(step.angle, step.pixels), step.notches) << c.name;
    }
    // One message's rotation stays inside the protocol's -256...255.
    EXPECT_LE(RDPWheelSteps::maximumNotches * 120, 255);
}

TEST(RDPViewRules, ButtonsHeldKeysAndRoutes)
{
    EXPECT_EQ(RDPCanvas::buttonFlag(Qt::LeftButton, false), 0x1000);
    EXPECT_EQ(RDPCanvas::buttonFlag(Qt::RightButton, false), 0x2000);
    // Swapping exchanges left and right only; the middle button keeps its flag with the setting
    // on.
    EXPECT_EQ(RDPCanvas::buttonFlag(Qt::LeftButton, true), 0x2000);
    EXPECT_EQ(RDPCanvas::buttonFlag(Qt::RightButton, true), 0x1000);
    EXPECT_EQ(RDPCanvas::buttonFlag(Qt::MiddleButton, true), 0x4000);
    // The extra button shares the middle button's flag instead of being dropped.
    EXPECT_EQ(RDPCanvas::buttonFlag(Qt::ExtraButton1, false), 0x4000);

    // Keys are let go newest first. The repeated 0x1D neither adds a second entry nor moves the
    // first, or it would come out before 0x38, and 0x2E is absent because it was already released.
    // Afterwards the set is empty, so a further releaseAll has nothing to send.
    RDPHeldKeys held;
    held.pressed({0x1D, false});
    held.pressed({0x38, true});
    held.pressed({0x1D, false}); // a repeat
    held.pressed({0x2E, false});
    held.released({0x2E, false});
    QList<RDPScancode> released;
    held.releaseAll([&](RDPScancode key) { released << key; });
    EXPECT_EQ(released, (QList<RDPScancode>{{0x38, true}, {0x1D, false}}));
    EXPECT_TRUE(held.empty());

    struct Route {
        QKeyCombination keys;
        RDPKeyRoute route;
    };
    // Modifiers must match exactly, so adding Alt to Ctrl+Shift+N sends it to the remote computer.
    // The keypad modifier is the exception, since Qt sets it on the keypad's Enter. A single Esc
    // is routed to the remote computer because this function sees one combination at a time;
    // pairing two presses needs the timestamps that the full-screen controller looks at.
    const Route routes[] = {
        {Qt::CTRL | Qt::SHIFT | Qt::Key_N, RDPKeyRoute::application},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_T, RDPKeyRoute::application},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_P, RDPKeyRoute::application},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_Q, RDPKeyRoute::application},
        // Application keys the canvas does not keep, and kept ones with more held, go to the remote computer.
        {Qt::CTRL | Qt::SHIFT | Qt::Key_B, RDPKeyRoute::remote},
        {Qt::CTRL | Qt::ALT | Qt::Key_S, RDPKeyRoute::remote},
        {Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_N, RDPKeyRoute::remote},
        {Qt::CTRL | Qt::ALT | Qt::Key_Return, RDPKeyRoute::toggleFullScreen},
        {QKeyCombination(Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier, Qt::Key_Enter),
            RDPKeyRoute::toggleFullScreen},
        {Qt::CTRL | Qt::Key_C, RDPKeyRoute::remote},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_C, RDPKeyRoute::remote},
        {Qt::CTRL | Qt::Key_N, RDPKeyRoute::remote},
        {Qt::ALT | Qt::Key_Tab, RDPKeyRoute::remote},
        {QKeyCombination(Qt::Key_Escape), RDPKeyRoute::remote},
    };
    for (const Route& r : routes) EXPECT_EQ(rdpKeyRoute(r.keys), r.route) << QKeySequence(r.keys).toString().toStdString();
}

TEST(RDPViewRules, StatusColoursAndHiddenHosts)
{
    // The colour follows the wording, not a state: a text with "failed" in either case is red, and
    // the other texts here are orange. Rewording a failure message can therefore change its
    // colour.
    EXPECT_EQ(RDPStatusScreen::statusColor(QStringLiteral("Connection failed")), QColor(Qt::red));
    EXPECT_EQ(RDPStatusScreen::statusColor(QStringLiteral("Reconnect FAILED after several attempts")), QColor(Qt::red));
    EXPECT_EQ(RDPStatusScreen::statusColor(QStringLiteral("Session closed")), QColor(255, 149, 0));
    EXPECT_EQ(RDPStatusScreen::statusColor(QStringLiteral("Connecting\u2026")), QColor(255, 149, 0));

    EXPECT_EQ(RDPSessionView::endpointLine("alice", "desk.example", 3389, false), "alice@desk.example:3389");
    // The masks have a fixed length, so they do not give away how long the names are; the port
    // stays readable.
    EXPECT_EQ(RDPSessionView::endpointLine("alice", "desk.example", 3389, true), "***@***:3389");
    // An empty user name stays empty instead of turning into a mask, and the @ is kept.
    EXPECT_EQ(RDPSessionView::endpointLine("", "desk.example", 3389, true), "@***:3389");
}

TEST(RDPViewRules, AStatusTooLongForOneLineIsShownWhole)
{
    RDPStatusScreen screen;
    screen.resize(720, 450);
    const QString longText = QStringLiteral("Connection failed: the remote computer refused the credentials it was given "
                                            "and closed the connection before the desktop could be shown");
    screen.show(QStringLiteral("Office"), QStringLiteral("desk:3389"), longText, true);
    // The class's own show, which takes the texts, hides the inherited one, so the widget's has to
    // be named with its class.
    screen.QWidget::show();
    // The layout has to run before the label's size and position below mean anything.
    QApplication::processEvents();
    const QLabel* status = screen.statusLabel();
    EXPECT_LE(status->width(), 420);
    // Needing more height than one line of the font at its current width proves the wrap; the next
    // check proves that the label really got that height, so no line is cut off.
    EXPECT_GT(status->heightForWidth(status->width()), status->fontMetrics().height()); // it wraps
    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
    // The label is narrower than the 720 pixel screen and must stay centred in it, with 2 pixels
    // allowed for rounding.
    EXPECT_NEAR(status->geometry().center().x(), screen.rect().center().x(), 2);
}

} // namespace
} // namespace vorel::test
