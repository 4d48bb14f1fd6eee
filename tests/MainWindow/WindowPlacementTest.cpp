// The main window's place and size between runs: stored when it closes,
// given back at the next start, fitted to the screens there are then.
#include "Core/UserDefaults.h"
#include "MainWindow/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vorel::test {
namespace {

// Both storing tests below use this entry and remove it at their start and end, so neither reads
// what the other left behind.
const QString key = QStringLiteral("vorel.mainWindowGeometry");

TEST(WindowPlacement, AStoredPlacementIsFittedToTheScreensPresent)
{
    const QRect left(0, 0, 1920, 1080);
    const QRect right(1920, 0, 1280, 1024);
    const QSize minimum(900, 560);
    struct Case {
        const char* name;
        QRect stored;
        QList<QRect> screens;
        QRect expected;
    };
    // The screen with the larger share of the window wins: x 1800 to 2800 has 120 pixels on the
    // left screen and 880 on the right, so x moves to 1920. When that screen is gone, the window
    // slides back until its right edge fits, 1920 - 1000 = 920. Size is settled as well: 2500x1400
    // shrinks to the screen, 300x200 grows to the minimum.
    const Case cases[] = {
        {"whole on its screen", QRect(100, 80, 1200, 700), {left, right}, QRect(100, 80, 1200, 700)},
        {"on the second screen", QRect(2000, 50, 1000, 800), {left, right}, QRect(2000, 50, 1000, 800)},
        {"that screen is gone", QRect(2000, 50, 1000, 800), {left}, QRect(920, 50, 1000, 800)},
        {"mostly on the second", QRect(1800, 100, 1000, 600), {left, right}, QRect(1920, 100, 1000, 600)},
        {"larger than the screen", QRect(-50, -40, 2500, 1400), {left}, QRect(0, 0, 1920, 1080)},
        {"past the bottom right", QRect(1500, 900, 1000, 600), {left}, QRect(920, 480, 1000, 600)},
        {"smaller than the window may be", QRect(10, 10, 300, 200), {left}, QRect(10, 10, 900, 560)},
    };
    for (const Case& c : cases) {
        const auto fitted = WindowPlacement{c.stored, false}.clampedTo(c.screens, minimum);
        ASSERT_TRUE(fitted) << c.name;
        EXPECT_EQ(fitted->frame, c.expected) << c.name;
    }
    // With no screen to fit to, the result is empty rather than a guess.
    EXPECT_FALSE((WindowPlacement{QRect(0, 0, 900, 560), false}.clampedTo({}, minimum)));
    EXPECT_TRUE(WindowPlacement({QRect(0, 0, 900, 560), true}).clampedTo({left}, minimum)->maximised);
}

TEST(WindowPlacement, StoredValuesThatAreNoPlacementAreIgnored)
{
    UserDefaults::remove(key);
    EXPECT_FALSE(WindowPlacement::load(key));
    UserDefaults::setValue(key, QStringLiteral("900x560"));
    EXPECT_FALSE(WindowPlacement::load(key));
    UserDefaults::setValue(key, QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}, {QStringLiteral("width"), 0}, {QStringLiteral("height"), 600}});
    EXPECT_FALSE(WindowPlacement::load(key));
    // A QVariant holding true converts to the number 1, which would pass as a positive width, so
    // the type has to be checked as well as the value.
    UserDefaults::setValue(key, QVariantMap{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}, {QStringLiteral("width"), true}, {QStringLiteral("height"), 600}});
    EXPECT_FALSE(WindowPlacement::load(key));
    WindowPlacement{QRect(5, 6, 1000, 700), true}.save(key);
    EXPECT_EQ(WindowPlacement::load(key), (WindowPlacement{QRect(5, 6, 1000, 700), true}));
    UserDefaults::remove(key);
}

// A window the user resized comes back at that size where they left it; a
// placement off every screen comes back onto the screen.
TEST(WindowPlacement, AWindowComesBackAsTheUserLeftIt)
{
    UserDefaults::remove(key);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect left(screen.topLeft() + QPoint(20, 30), QSize(640, 420));
    {
        QWidget window;
        window.setMinimumSize(300, 200);
        new KeptPlacement(window, key);
        // Set after KeptPlacement is attached, so that nothing it restores can replace this
        // geometry before the close stores it.
        window.setGeometry(left);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.close();
    }
    {
        QWidget window;
        window.setMinimumSize(300, 200);
        new KeptPlacement(window, key);
        // Checked without showing the window: attaching KeptPlacement is enough to restore the
        // geometry.
        EXPECT_EQ(window.geometry(), left);
    }
    // Starts 4000 pixels beyond the right and bottom edges, so the position must be pulled in
    // while the maximised flag survives.
    WindowPlacement{QRect(screen.right() + 4000, screen.bottom() + 4000, 640, 420), true}.save(key);
    QWidget window;
    window.setMinimumSize(300, 200);
    new KeptPlacement(window, key);
    EXPECT_TRUE(screen.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    UserDefaults::remove(key);
}

} // namespace
} // namespace vorel::test
