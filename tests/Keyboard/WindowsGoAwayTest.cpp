// Real windows on a private X display, with no window manager and under
// openbox: when a sheet or a detached session window goes, the window left
// behind has the keyboard at once, with its terminal holding it; and the
// tear-off hint card leaves nothing of itself on screen once dismissed.
#include "AppDesk.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/HintCard.h"
#include "RealKeyPresses.h"
#include "SessionArea/TerminalContainerView.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

// A sheet dismissed and a detached window closed each leave the keyboard
// with the main window's terminal: the next window key acts at once.
void keysComeBackAfterOtherWindowsGo()
{
    AppDesk desk;
    AppState& state = desk.state;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desk.window));
    state.openLocalTerminal();
    state.openLocalTerminal();
    ASSERT_TRUE(waitUntil([&] { return state.sessions()[1]->hasTerminalFocus(); }));

    // A sheet: Settings, opened and dismissed.
    pressKeys("ctrl+shift+comma");
    ASSERT_TRUE(waitUntil([&] { return state.showSettings(); }));
    QPointer<QDialog> sheet;
    ASSERT_TRUE(waitUntil([&] {
        for (QDialog* dialog : desk.window.findChildren<QDialog*>())
            if (dialog->isVisible()) sheet = dialog;
        return !sheet.isNull();
    }));
    sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return !state.showSettings() && (!sheet || !sheet->isVisible()); }));
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::activeWindow() == &desk.window && state.sessions()[1]->hasTerminalFocus();
    }));
    pressKeys("ctrl+shift+t");
    ASSERT_TRUE(waitUntil([&] { return state.sessions().size() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return state.sessions()[2]->hasTerminalFocus(); }));

    // A detached window, given the keyboard and then closed.
    const auto torn = state.sessions()[0];
    state.detachSession(*torn);
    QPointer<DetachedSessionWindow> detached = desk.window.detachedWindows()->window(torn->id());
    ASSERT_TRUE(detached);
    detached->move(300, 200);
    detached->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(detached));
    ASSERT_TRUE(waitUntil([&] { return torn->hasTerminalFocus(); }));
    detached->close();
    ASSERT_TRUE(waitUntil([&] { return !detached || !detached->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] {
        const auto selected = state.selectedSession();
        return QApplication::activeWindow() == &desk.window && selected && selected->hasTerminalFocus();
    }));
    pressKeys("ctrl+shift+t");
    ASSERT_TRUE(waitUntil([&] { return state.sessions().size() == 4; }));
}

TEST(WindowsGoAway, TheRemainingWindowTakesTheKeysWithoutAWindowManager)
{
    keysComeBackAfterOtherWindowsGo();
}

TEST(WindowsGoAway, TheRemainingWindowTakesTheKeysUnderOpenbox)
{
    underOpenbox(keysComeBackAfterOtherWindowsGo);
}

// What the X server shows of area (window coordinates) against what the
// window paints there now.
bool screenShowsTheWindow(QWidget& window, const QRect& area)
{
    const QImage shown = window.screen()->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage painted = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    return shown.size() == painted.size() && shown == painted;
}

TEST(WindowsGoAway, TheTearOffHintLeavesNoGhostOverTheGrid)
{
    AppDesk desk;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk.window));
    desk.state.openLocalTerminal();
    desk.state.openLocalTerminal();
    TerminalContainerView& area = *desk.window.sessionArea();
    ASSERT_TRUE(waitUntil([&] { return area.tearOffHintCard() && area.tearOffHintCard()->isVisible(); }));
    HintCard* card = area.tearOffHintCard();
    // The card's rectangle with its shadow, in the window's coordinates.
    const QRect covered(card->mapTo(&desk.window, QPoint(-8, -8)), card->size() + QSize(16, 24));
    // The card is on screen before it goes.
    ASSERT_TRUE(waitUntil([&] { return screenShowsTheWindow(desk.window, covered); }));
    clickOn(*card->gotItButton());
    ASSERT_TRUE(waitUntil([&] { return area.tearOffHintCard() == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return screenShowsTheWindow(desk.window, covered); }))
        << "the screen still shows the card where it was";
}

} // namespace
} // namespace vorel::test
