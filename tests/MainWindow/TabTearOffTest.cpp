/*
 * Exercises moving a session between the tab strip and a window of its own, first the bare drag
 * rules on plain numbers, then a full main window driven by synthetic mouse and drop events. A
 * gesture on a tab chip reorders or detaches, and a dropped id, the dock button or closing the
 * window brings the session back. Results are read from the shared app state, the chips and the
 * detached windows. Windows are watched through QPointer, because they are destroyed some time
 * after the action that ends them. The last tests cover the dismissible hint and the menus of a
 * detached window.
 */
#include "MainWindowFixture.h"

#include "MainWindow/Hint.h"
#include "Core/UserDefaults.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/SessionDragChip.h"
#include "SessionArea/DetachedSessionDrops.h"
#include "Settings/AppSettings.h"
#include "MainWindow/HintCard.h"
#include "SessionArea/TabChip.h"
#include "SessionArea/TabDragRules.h"
#include "SessionArea/TabStripDrag.h"
#include "SessionArea/TearOffLook.h"
#include "SessionArea/WelcomeView.h"
#include "Sessions/TerminalSession.h"
#include "Terminal/LocalProcess.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace vorel::test {
namespace {

using TabDragRules::Outcome;

TEST(TabDragRulesTest, DragStartTearOffAndPlacement)
{
    // A drag starts at 6 points but not yet at 5. The diagonal {3, 4} is 5 long in a straight line
    // although its two parts add up to 7, so summing the axes would start a drag too early.
    EXPECT_FALSE(TabDragRules::startsDrag({5, 0}));
    EXPECT_FALSE(TabDragRules::startsDrag({3, 4}));
    EXPECT_TRUE(TabDragRules::startsDrag({6, 0}));
    EXPECT_TRUE(TabDragRules::startsDrag({0, -6}));

    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    // Three tabs 100 wide with 6 points between them.
    const QHash<QUuid, QRectF> three{{a, {8, 6, 100, 34}}, {b, {114, 6, 100, 34}}, {c, {220, 6, 100, 34}}};
    // With a single tab there is nothing to reorder: x = 500 lies far right of it, which with
    // three tabs would mean last, yet the outcome is nothing. Pulling it down still tears it off.
    const QHash<QUuid, QRectF> one{{a, {8, 6, 100, 34}}};
    struct Case {
        const char* what;
        QUuid dragged;
        double x;
        QPointF translation;
        const QHash<QUuid, QRectF>& frames;
        Outcome expected;
    };
    // The tabs span x 8 to 108, 114 to 214 and 220 to 320. A vertical distance above 48, up or
    // down, wins over whatever tab is under the pointer; otherwise x decides. So x = 250 with 48
    // down falls in the third tab and moves before it, while 48.5 down tears off at the same x. x
    // = 111 falls in the first gap and changes nothing.
    const Case cases[] = {
        {"exactly 48 down stays", a, 250, {242, 48}, three, {Outcome::Kind::moveBefore, c}},
        {"48.5 down tears off", a, 250, {242, 48.5}, three, {Outcome::Kind::tearOff, {}}},
        {"60 up tears off", b, 150, {0, -60}, three, {Outcome::Kind::tearOff, {}}},
        {"over the third tab: before it", a, 250, {242, 3}, three, {Outcome::Kind::moveBefore, c}},
        {"second over third: before it again", b, 260, {110, 0}, three, {Outcome::Kind::moveBefore, c}},
        {"right of the last tab: last", a, 330, {322, 0}, three, {Outcome::Kind::moveToEnd, {}}},
        {"in the gap: nothing", c, 111, {-160, 0}, three, {}},
        {"left of the first tab: nothing", c, 3, {-260, 0}, three, {}},
        {"over its own slot: nothing", b, 150, {8, 0}, three, {}},
        {"only tab sideways: nothing", a, 500, {400, 0}, one, {}},
        {"only tab pulled down: tears off", a, 60, {0, 49}, one, {Outcome::Kind::tearOff, {}}},
    };
    for (const Case& c : cases) {
        const Outcome got = TabDragRules::releaseOutcome(c.dragged, c.x, c.translation, c.frames);
        EXPECT_TRUE(got == c.expected) << c.what;
    }

    // A drop on the strip: before the tab under it, anywhere else last.
    const QUuid dropped = QUuid::createUuid();
    // A session coming from outside needs a place wherever it lands. So the gap at 111 and the
    // margin at 2 both mean last here, whereas releasing a tab of the strip itself at such a spot
    // leaves the order alone.
    EXPECT_TRUE(TabDragRules::stripDropOutcome(dropped, 20, three) == (Outcome{Outcome::Kind::moveBefore, a}));
    EXPECT_TRUE(TabDragRules::stripDropOutcome(dropped, 111, three) == (Outcome{Outcome::Kind::moveToEnd, {}}));
    EXPECT_TRUE(TabDragRules::stripDropOutcome(dropped, 2, three) == (Outcome{Outcome::Kind::moveToEnd, {}}));

    const QSet<QUuid> detached{dropped};
    const QString upper = dropped.toString(QUuid::WithoutBraces).toUpper();
    // The dragged text is accepted only if it parses as an id and that id is in the detached set.
    // The last check below passes a well-formed id that is not in the set, and it is refused like
    // plain text.
    EXPECT_EQ(TabDragRules::detachedSessionId(upper, detached), dropped);
    EXPECT_EQ(TabDragRules::detachedSessionId(QStringLiteral("not a uuid"), detached), std::nullopt);
    EXPECT_EQ(TabDragRules::detachedSessionId(QString(), detached), std::nullopt);
    EXPECT_EQ(TabDragRules::detachedSessionId(a.toString(QUuid::WithoutBraces), detached), std::nullopt);
}

// Real mouse events on a chip, in global coordinates, with the left button held.
void dragChip(TabChip* chip, QPoint to)
{
    // The start is taken once in global coordinates, before any event is sent, so it stays fixed
    // even if the chip moves during the drag.
    const QPoint start = chip->mapToGlobal(chip->rect().center());
    // The local position is worked out again for each event from the chip's current place. A move
    // names no changed button and reports the left one as held; the release names the left button
    // and reports none held.
    auto send = [chip](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(chip->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(chip, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // This step of 3 points is below the drag threshold, so it is the next move, to the target,
    // that can turn the press into a drag.
    send(QEvent::MouseMove, start + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Session ids in the state's own order, so that a test can compare the whole order at once.
QList<QUuid> order(const AppState& state)
{
    QList<QUuid> ids;
    for (const auto& s : state.sessions()) ids << s->id();
    return ids;
}

// Drops the text on a widget as a drag from another window would.
bool dropText(QWidget* target, QPoint at, const QString& text)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event never gets the drop. False
    // therefore means refused at either stage.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QWidget* stripViewport(TerminalContainerView& area)
{
    // Events are sent straight to the widget given, with no search for what lies under the point,
    // so drops on the strip must name the viewport. This takes the first scroll area found below
    // the container to be the tab strip.
    return area.findChild<QScrollArea*>()->viewport();
}

TEST(TabTearOff, DraggingReordersAndPullingAwayGivesTheSameTerminalAWindow)
{
    MainWindowFixture f;
    const auto first = f.openLocal();
    const auto second = f.openLocal();
    const auto third = f.openLocal();
    // Laying out new chips takes posted events. Without this the positions read from the chips
    // below could be those from before the layout.
    QApplication::processEvents();

    // Sideways onto the third tab: the first stands before it.
    TabChip* thirdChip = f.area().chips()[2];
    dragChip(f.area().chips()[0], thirdChip->mapToGlobal(thirdChip->rect().center()));
    // Dropping on the third tab means before it, not after it, so first, second, third becomes
    // second, first, third. The chips are fetched anew after this, since their indexes follow the
    // order.
    EXPECT_TRUE(waitFor([&] { return order(f.state) == (QList<QUuid>{second->id(), first->id(), third->id()}); }));

    // A small movement is a click, not a drag: nothing moves.
    TabChip* chip = f.area().chips()[0];
    dragChip(chip, chip->mapToGlobal(chip->rect().center()) + QPoint(4, 0));
    // Gives a move that is applied late the time to show up before the order is checked to be
    // unchanged.
    QTest::qWait(20);
    EXPECT_EQ(order(f.state), (QList<QUuid>{second->id(), first->id(), third->id()}));

    // Pulled 60 points down: its own window, holding the very same terminal
    // widget with its scrollback, on the same shell process.
    first->runCommand(QStringLiteral("echo kept-$((6*7))"));
    const QPointer<TerminalView> view = TerminalViewRegistry::view(first->id());
    // The shell turns $((6*7)) into 42, so "kept-42" can only come from the command's output, not
    // from the echo of the typed line. Pending output is processed on each try, and the range read
    // runs from the first line to the last, scrollback included.
    ASSERT_TRUE(waitFor([&] {
        view->processPendingOutput();
        return view->engine().textBetween({0, 0}, {view->columns() - 1, view->engine().lineCount() - 1})
            .contains(QStringLiteral("kept-42"));
    }));
    // After the reordering above the first session stands at index 1, between the second and the
    // third.
    TabChip* firstChip = f.area().chips()[1];
    dragChip(firstChip, firstChip->mapToGlobal(firstChip->rect().center()) + QPoint(0, 60));
    ASSERT_TRUE(waitFor([&] { return f.state.detachedSessionIds().contains(first->id()); }));
    DetachedSessionWindow* window = f.window.detachedWindows()->window(first->id());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));
    // The same pointer as before the drag: the widget itself moved to the new window. A new view
    // would have lost the text printed above.
    EXPECT_EQ(window->borrowedView(), view.data());
    EXPECT_TRUE(first->localProcess().isRunning());
    EXPECT_EQ(window->minimumSize(), QSize(640, 400));
    EXPECT_EQ(window->windowTitle(), first->displayTitle());
    EXPECT_EQ(window->dragChip()->titleLabel()->text(), first->displayTitle());
    EXPECT_EQ(window->dockButton()->text(), QStringLiteral("↩ Back to Tabs"));
    EXPECT_EQ(SessionDragChip::payload(first->id()), first->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(f.area().chips().size(), 2);
    // Focusing it again brings the same window forward.
    f.state.focusSession(*first);
    EXPECT_EQ(f.window.detachedWindows()->count(), 1);

    // Minimised or hidden, it stays torn off.
    window->showMinimized();
    // Hiding must not count as closing, because closing a detached window docks its session.
    window->hide();
    QTest::qWait(20);
    EXPECT_TRUE(f.state.detachedSessionIds().contains(first->id()));
    window->show();

    // "Back to Tabs": back at its place, selected, the window gone, the
    // terminal back in the main window.
    const QPointer<DetachedSessionWindow> gone = window;
    // The raw window pointer must not be used after this click, as the window is destroyed. The
    // QPointer turns null when that happens.
    QTest::mouseClick(window->dockButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !gone; }));
    EXPECT_FALSE(f.state.detachedSessionIds().contains(first->id()));
    EXPECT_EQ(f.state.selectedSessionId(), first->id());
    EXPECT_EQ(f.area().chips()[1]->session()->id(), first->id());
    EXPECT_TRUE(f.window.isAncestorOf(view));
    EXPECT_TRUE(first->localProcess().isRunning());
}

TEST(TabTearOff, ATabAboutToTearOffFadesAndShrinksUntilPulledBack)
{
    MainWindowFixture f;
    const auto first = f.openLocal();
    const auto second = f.openLocal();
    QApplication::processEvents();
    TabChip* chip = f.area().chips()[0];
    const QPoint start = chip->mapToGlobal(chip->rect().center());
    // Sends single events, unlike dragChip, so that the look can be checked in the middle of the
    // gesture while the button is still held.
    auto send = [chip](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(chip->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(chip, &event);
    };
    auto look = [chip] { return qobject_cast<TearOffLook*>(chip->graphicsEffect()); };
    // The look changes over time, so this waits until it has settled and then compares.
    // qFuzzyCompare is unsuitable for comparing with zero, which is fine for the values used here:
    // 0.4, 0.92 and 1.
    auto settledAt = [&](qreal opacity, qreal scale) {
        return waitFor([&] {
            return look() && look()->isSettled() && qFuzzyCompare(look()->opacity(), opacity)
                && qFuzzyCompare(look()->scale(), scale);
        });
    };

    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    // Dragged sideways it rides above the other tab, in its normal look.
    send(QEvent::MouseMove, start + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    // Qt draws sibling widgets in the order of the parent's child list, and raising one moves it
    // to the end, so being last means being on top.
    EXPECT_EQ(chip->parentWidget()->children().last(), chip);
    // A chip without the effect looks normal too, so a missing effect counts as full opacity and
    // scale.
    EXPECT_TRUE(!look() || (look()->opacity() == 1 && look()->scale() == 1));
    // Past 48 points down: faded to 0.4 and scaled to 0.92.
    send(QEvent::MouseMove, start + QPoint(20, 49), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(settledAt(0.4, 0.92));
    // Back to exactly 48: the normal look again, from wherever it was.
    send(QEvent::MouseMove, start + QPoint(20, -48), Qt::NoButton, Qt::LeftButton);
    // 48 up is the limit itself, and only more than 48 tears off. Together with the 49 down before
    // it, this checks both directions.
    EXPECT_TRUE(settledAt(1, 1));
    send(QEvent::MouseMove, start + QPoint(20, -60), Qt::NoButton, Qt::LeftButton);
    // The tearing state switches with the move itself, so it is checked at once, without waiting
    // for the fade.
    EXPECT_TRUE(look()->isTearingOff());
    // Pulled back into the strip and let go: nothing tears off, the look is
    // normal and the tab is in its slot.
    send(QEvent::MouseMove, start + QPoint(0, 2), Qt::NoButton, Qt::LeftButton);
    // Only the place of the release counts. The tab was past the limit a moment ago, but 2 points
    // from the start is back within it.
    send(QEvent::MouseButtonRelease, start + QPoint(0, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(settledAt(1, 1));
    QTest::qWait(20);
    EXPECT_TRUE(f.state.detachedSessionIds().isEmpty());
    EXPECT_EQ(order(f.state), (QList<QUuid>{first->id(), second->id()}));
}

TEST(TabTearOff, DockingByDropAndByClosingTheWindow)
{
    MainWindowFixture f;
    const auto first = f.openLocal();
    const auto second = f.openLocal();
    const auto third = f.openLocal();
    QApplication::processEvents();

    // "Move to New Window" in the tab menu, then the chip dropped on the
    // strip over the first tab: the session docks there, selected.
    auto menu = f.area().tabMenu(third);
    // The entry is looked up by its visible text, so rewording the menu fails the check for null
    // below.
    QAction* move = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Move to New Window")) move = action;
    }
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(move->isEnabled());
    move->trigger();
    ASSERT_TRUE(f.state.detachedSessionIds().contains(third->id()));
    QPointer<DetachedSessionWindow> window = f.window.detachedWindows()->window(third->id());
    ASSERT_TRUE(window);

    QWidget* strip = stripViewport(f.area());
    TabChip* firstChip = f.area().chips()[0];
    // Drop positions are in the coordinates of the widget that receives them, so the chip's centre
    // is mapped into the strip's viewport.
    const QPoint overFirst = firstChip->mapTo(strip, firstChip->rect().center());
    // Neither text that is no id nor the id of a tab is taken.
    EXPECT_FALSE(dropText(strip, overFirst, QStringLiteral("hello")));
    // This is a well-formed id of an open session, but one that still has its tab, so there is
    // nothing to dock.
    EXPECT_FALSE(dropText(strip, overFirst, SessionDragChip::payload(first->id())));
    EXPECT_TRUE(dropText(strip, overFirst, SessionDragChip::payload(third->id())));
    EXPECT_EQ(order(f.state), (QList<QUuid>{third->id(), first->id(), second->id()}));
    EXPECT_EQ(f.state.selectedSessionId(), third->id());
    EXPECT_TRUE(waitFor([&] { return !window; }));

    // Dropped in the strip's empty end: last.
    f.state.detachSession(*third);
    // Four points from the right edge lies past the last chip, which means last: third, first,
    // second becomes first, second, third.
    EXPECT_TRUE(dropText(strip, QPoint(strip->width() - 4, overFirst.y()), SessionDragChip::payload(third->id())));
    EXPECT_EQ(order(f.state), (QList<QUuid>{first->id(), second->id(), third->id()}));

    // Dropped on the terminal area: its old place.
    f.state.detachSession(*first);
    // The selected session's view sits in the terminal area, so its parent serves as the drop
    // target. A session must be selected here, or value() throws.
    QWidget* content = TerminalViewRegistry::view(f.state.selectedSessionId().value())->parentWidget();
    EXPECT_TRUE(dropText(content, QPoint(40, 40), SessionDragChip::payload(first->id())));
    EXPECT_EQ(order(f.state), (QList<QUuid>{first->id(), second->id(), third->id()}));

    // Closing the window docks the session too; the session stays open.
    f.state.detachSession(*second);
    window = f.window.detachedWindows()->window(second->id());
    ASSERT_TRUE(window);
    // Unlike closeSession, closing the window does not end the session, so its shell must still be
    // running afterwards.
    window->close();
    EXPECT_TRUE(waitFor([&] { return !window; }));
    EXPECT_FALSE(f.state.detachedSessionIds().contains(second->id()));
    EXPECT_EQ(f.state.selectedSessionId(), second->id());
    EXPECT_TRUE(second->localProcess().isRunning());

    // With no tabs left, the welcome view takes the drop.
    for (const auto& s : {first, second, third}) f.state.detachSession(*s);
    ASSERT_TRUE(f.area().showsWelcome());
    // All three were detached and one drop docks one session, so a single chip appears while the
    // other two keep their windows.
    EXPECT_TRUE(dropText(f.area().welcomeView(), QPoint(50, 50), SessionDragChip::payload(second->id())));
    EXPECT_EQ(f.area().chips().size(), 1);
}

TEST(TabTearOff, ClosingTheSessionClosesItsWindowAndQuittingWithWindowsOpenIsClean)
{
    // Declared outside the block so that they outlive the fixture and can show that the windows
    // went with it.
    QPointer<DetachedSessionWindow> left;
    QPointer<DetachedSessionWindow> right;
    {
        MainWindowFixture f;
        const auto first = f.openLocal();
        const auto second = f.openLocal();
        const auto third = f.openLocal();
        f.state.detachSession(*first);
        QPointer<DetachedSessionWindow> window = f.window.detachedWindows()->window(first->id());
        ASSERT_TRUE(window);
        // Closing a connected torn-off session asks first, over its own window.
        f.state.closeSession(first, false);
        ASSERT_NE(f.window.closeConfirmation(), nullptr);
        EXPECT_EQ(f.window.closeConfirmation()->parentWidget(), window.data());
        f.state.closeSession(first, true);
        EXPECT_TRUE(waitFor([&] { return !window; }));
        EXPECT_EQ(f.state.sessionWithId(first->id()), nullptr);
        EXPECT_FALSE(f.state.detachedSessionIds().contains(first->id()));

        // A window for a session that is not open closes itself and changes nothing.
        const auto before = order(f.state);
        // The random id belongs to no session. The window has to go away by itself without adding
        // the id to the detached set or touching the order.
        QPointer<DetachedSessionWindow> stray = f.window.detachedWindows()->open(QUuid::createUuid());
        EXPECT_TRUE(waitFor([&] { return !stray; }));
        EXPECT_EQ(order(f.state), before);
        EXPECT_TRUE(f.state.detachedSessionIds().isEmpty());

        // Two windows still open when everything goes.
        f.state.detachSession(*second);
        f.state.detachSession(*third);
        left = f.window.detachedWindows()->window(second->id());
        right = f.window.detachedWindows()->window(third->id());
        ASSERT_TRUE(left && right);
    }
    // No event loop runs after the fixture is gone, so windows queued with deleteLater would still
    // exist. This delivers those deletions before the pointers are checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left);
    EXPECT_FALSE(right);
}

TEST(TabTearOff, TheHintShowsFromTheSecondTabUntilDismissed)
{
    // A dismissal is stored under exactly this key, and it is read back under it further down. If
    // the key changed, a hint already dismissed would appear again. Raw names are matched with
    // case, so "TabTearOff" is unknown.
    EXPECT_EQ(Hints::defaultsKey(Hint::tabTearOff), QStringLiteral("vorel.hint.tabTearOff.1.4.3"));
    EXPECT_EQ(Hints::defaultsKey(Hint::rdpFullScreen), QStringLiteral("vorel.hint.rdpFullScreen.1.4.3"));
    EXPECT_EQ(Hints::fromRawValue(QStringLiteral("TabTearOff")), std::nullopt);
    EXPECT_EQ(Hints::fromRawValue(QStringLiteral("tabTearOff")), Hint::tabTearOff);
    // The three lines cover the rule: one tab is too few, two tabs show the hint, and a dismissal
    // wins even with three.
    EXPECT_EQ(TerminalContainerView::tearOffHintLogLine(1, false),
              QStringLiteral("[Vorel ipucu] sekme ayırma: sekme=1 kapatılmış=hayır → gösterme"));
    EXPECT_EQ(TerminalContainerView::tearOffHintLogLine(2, false),
              QStringLiteral("[Vorel ipucu] sekme ayırma: sekme=2 kapatılmış=hayır → GÖSTER"));
    EXPECT_EQ(TerminalContainerView::tearOffHintLogLine(3, true),
              QStringLiteral("[Vorel ipucu] sekme ayırma: sekme=3 kapatılmış=evet → gösterme"));

    // A dismissal left in the stored defaults would keep the card from ever appearing.
    UserDefaults::remove(Hints::defaultsKey(Hint::tabTearOff));
    MainWindowFixture f;
    const auto first = f.openLocal();
    EXPECT_EQ(f.area().tearOffHintCard(), nullptr);
    const auto second = f.openLocal();
    HintCard* card = f.area().tearOffHintCard();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->y(), 44);
    // Closing tabs leaves it, down to the welcome view.
    f.state.closeSession(second, true);
    f.state.closeSession(first, true);
    // The tab count matters only for the first appearance. Once shown, the same card stays even
    // with no tabs, until it is dismissed.
    EXPECT_EQ(f.area().tearOffHintCard(), card);
    EXPECT_TRUE(f.area().showsWelcome());

    QTest::mouseClick(card->gotItButton(), Qt::LeftButton);
    EXPECT_TRUE(UserDefaults::boolValue(QStringLiteral("vorel.hint.tabTearOff.1.4.3")));
    EXPECT_EQ(f.area().tearOffHintCard(), nullptr);
    // Two new tabs would be enough to show the card again, so its absence comes from the stored
    // dismissal.
    f.openLocal();
    f.openLocal();
    EXPECT_EQ(f.area().tearOffHintCard(), nullptr);
}

TEST(TabTearOff, ADetachedWindowsMenusActOnItsOwnSession)
{
    MainWindowFixture f;
    const auto torn = f.openLocal();
    const auto tab = f.openLocal();
    f.state.detachSession(*torn);
    // The main window selects the other session, so a menu action that wrongly followed that
    // selection would show up in the checks below.
    f.state.setSelectedSessionId(tab->id());
    DetachedSessionWindow* window = f.window.detachedWindows()->window(torn->id());
    ASSERT_NE(window, nullptr);
    auto* menus = qobject_cast<AppMenuBar*>(window->menuBar());
    ASSERT_NE(menus, nullptr);
    EXPECT_TRUE(menus->isVisible());

    // Close Tab there asks about its own session, over its own window.
    QAction* closeTab = menus->action(QStringLiteral("closeTab"));
    ASSERT_NE(closeTab, nullptr);
    // Triggering a disabled action does nothing, so the states are brought up to date and checked
    // first.
    menus->refresh();
    ASSERT_TRUE(closeTab->isEnabled());
    closeTab->trigger();
    EXPECT_EQ(f.state.closeConfirmSession(), torn);
    ASSERT_NE(f.window.closeConfirmation(), nullptr);
    EXPECT_EQ(f.window.closeConfirmation()->parentWidget(), window);
    f.window.closeConfirmation()->reject();
    EXPECT_TRUE(waitFor([&] { return !f.state.closeConfirmSession(); }));

    // Clear Screen sends Ctrl-L to its session, not to the main window's.
    torn->runCommand(QStringLiteral("cat -v"));
    // cat -v prints control characters in readable form, Ctrl-L as ^L. The pause lets it start;
    // otherwise the shell itself would take the key and clear the screen.
    QTest::qWait(100);
    menus->action(QStringLiteral("clearScreen"))->trigger();
    TerminalView* view = TerminalViewRegistry::view(torn->id());
    // The terminal passes input to cat line by line, so the Ctrl-L reaches it only after this
    // return.
    view->send("\r", SendOrigin::user);
    auto text = [](const TerminalSession& s) {
        TerminalView* v = TerminalViewRegistry::view(s.id());
        v->processPendingOutput();
        return v->engine().textBetween({0, 0}, {v->columns() - 1, v->engine().lineCount() - 1});
    };
    EXPECT_TRUE(waitFor([&] { return text(*torn).contains(QStringLiteral("^L")); }));
    EXPECT_FALSE(text(*tab).contains(QStringLiteral("^L")));
    // Ctrl-C ends cat. Without it the snippet further down would be typed into cat and never be
    // run by the shell.
    view->send("\x03", SendOrigin::user);

    // Previous and Next Command move its own session between prompt marks.
    auto offset = [](const TerminalSession& s) {
        TerminalView* v = TerminalViewRegistry::view(s.id());
        v->processPendingOutput();
        return v->engine().displayOffset();
    };
    // The session records a prompt's mark once the output holding it is shown.
    for (int prompt = 0; prompt < 3; ++prompt) {
        // This escape sequence marks the start of a prompt. It is shown and its mark recorded
        // before 60 lines follow, so that the prompts lie well apart and a jump between them has
        // to scroll.
        view->feed("\x1b]133;A\x07$ run\r\n");
        view->processPendingOutput();
        QCoreApplication::processEvents();
        for (int line = 0; line < 60; ++line) view->feed("output\r\n");
        view->processPendingOutput();
    }
    ASSERT_GE(torn->promptMarks().marks.size(), 3u);
    const auto bottom = offset(*torn);
    const auto tabBefore = offset(*tab);
    // Back to the last prompt, back once more, and forward to the last again.
    QAction* previous = menus->action(QStringLiteral("previousCommand"));
    previous->trigger();
    const auto last = offset(*torn);
    // The offset falls as the view scrolls back, so each earlier prompt gives a smaller one. Next
    // must then land on exactly the offset that the first step back gave.
    EXPECT_LT(last, bottom);
    previous->trigger();
    EXPECT_LT(offset(*torn), last);
    menus->action(QStringLiteral("nextCommand"))->trigger();
    EXPECT_EQ(offset(*torn), last);
    EXPECT_EQ(offset(*tab), tabBefore);

    // A snippet runs in its own session.
    AppSettings::saveSnippets({{QUuid::createUuid(), QStringLiteral("Mark"), QStringLiteral("echo snip-$((40+3))")}});
    // The menu bar already exists when the snippet is saved, so its submenu is rebuilt to pick it
    // up.
    menus->rebuildSnippets();
    ASSERT_NE(menus->snippetsMenu(), nullptr);
    ASSERT_TRUE(menus->snippetsMenu()->isEnabled());
    menus->snippetsMenu()->actions().value(0)->trigger();
    // As with 42 earlier, 43 appears only if a shell worked out the sum, so the typed text alone
    // cannot satisfy this.
    EXPECT_TRUE(waitFor([&] { return text(*torn).contains(QStringLiteral("snip-43")); }));
    EXPECT_FALSE(text(*tab).contains(QStringLiteral("snip-43")));
    // Snippets are saved settings, not state of this window, so the list is emptied again.
    AppSettings::saveSnippets({});
}

} // namespace
} // namespace vorel::test
