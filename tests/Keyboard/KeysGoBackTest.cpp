// Real keys and clicks on a private X display, with no window manager and
// under openbox: whatever a torn-off session's window opens (a sheet, a
// dialog, another window), closing it gives the keyboard back to that
// window's own shell, never to the main window's; and dismissing the
// tear-off hint leaves the keys with the terminal.
#include "AppDesk.h"
#include "App/SceneRegistry.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/DetachedSessionWindow.h"
#include "MainWindow/DetachedWindows.h"
#include "MainWindow/HintCard.h"
#include "MainWindow/SessionDragChip.h"
#include "MainWindow/QuickSwitcherView.h"
#include "RealKeyPresses.h"
#include "SessionArea/TerminalContainerView.h"
#include "Settings/Views/ShortcutsView.h"
#include "support/TestEnvironment.h"
#include "support/VaultWaits.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vorel::test {
namespace {

// Two local shells in the main window, the second ("Local 2") torn off into
// a window of its own, which has the keyboard.
struct TwoShells {
    TwoShells()
        : desk(openingScenes())
    {
        scenes.setFactory(SceneKind::shortcuts, [](const QVariant&) { return std::make_unique<ShortcutsView>(); });
    }
    TwoShells(const TwoShells&) = delete;
    TwoShells& operator=(const TwoShells&) = delete;

    // Opens the shells and tears the second off; false when something did not come.
    bool tearOffTheSecond()
    {
        if (!QTest::qWaitForWindowActive(&window)) return false;
        state.openLocalTerminal();
        state.openLocalTerminal();
        if (state.sessions().size() != 2) return false;
        tab = state.sessions()[0];
        torn = state.sessions()[1];
        state.detachSession(*torn);
        detached = window.detachedWindows()->window(torn->id());
        if (!detached) return false;
        detached->move(200, 100);
        detached->raise();
        detached->activateWindow();
        return QTest::qWaitForWindowActive(detached) && waitUntil([&] { return torn->hasTerminalFocus(); })
            && state.selectedSessionId() == tab->id();
    }

    // Types `tty > FOLDER/name` into whichever shell has the keys and gives
    // back the terminal that shell names (empty when none answered).
    QString ttyTyped(const QString& name)
    {
        const QString path = folder + u'/' + name;
        typeText(QStringLiteral("tty > %1").arg(path).toStdString());
        pressKeys("Return");
        QString written;
        waitUntil([&] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return false;
            written = QString::fromUtf8(file.readAll());
            return written.endsWith(u'\n');
        });
        return written.trimmed();
    }

    // The torn-off window has the keyboard, its terminal takes the keys, and
    // the main window's selection is as it was.
    bool tornOffHasTheKeys() const
    {
        return waitUntil([&] {
            return QApplication::activeWindow() == detached.data() && torn->hasTerminalFocus()
                && state.selectedSessionId() == tab->id();
        });
    }

    // The desk's single windows open through the scenes, as in the application.
    AppDeskOptions openingScenes()
    {
        AppDeskOptions options;
        options.openWindow = [this](const QString& identifier) { scenes.openWindow(identifier); };
        return options;
    }

    QString folder = QString::fromStdString(makeTempDir("keys-go-back"));
    SceneRegistry scenes;
    AppDesk desk;
    AppState& state = desk.state;
    MainWindow& window = desk.window;
    std::shared_ptr<TerminalSession> tab;
    std::shared_ptr<TerminalSession> torn;
    QPointer<DetachedSessionWindow> detached;
};

// What the screen shows where the widget is against what its window paints
// there: equal when no other window lies over it.
bool onTop(QWidget& widget)
{
    QWidget& window = *widget.window();
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    const QPoint corner = window.mapToGlobal(area.topLeft());
    const QImage shown = window.screen()
                             ->grabWindow(0, corner.x(), corner.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage painted = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    return shown.size() == painted.size() && shown == painted;
}

// The window that has the keyboard once something opened from the torn-off
// window has come up over it.
QPointer<QWidget> openedOver(TwoShells& shells)
{
    QPointer<QWidget> opened;
    waitUntil([&] {
        QWidget* active = QApplication::activeWindow();
        if (!active || active == shells.detached.data() || active == &shells.window) return false;
        opened = active;
        return true;
    });
    return opened;
}

// The reported case: `tty > mark-1`, Settings (Ctrl+Shift+,), Escape,
// `tty > mark-2`: both ran in the torn-off shell, whose window stays on top.
void settingsAndBack()
{
    TwoShells shells;
    ASSERT_TRUE(shells.tearOffTheSecond());
    const QString first = shells.ttyTyped(QStringLiteral("mark-1"));
    ASSERT_FALSE(first.isEmpty()) << "the torn-off shell got no keys";

    pressKeys("ctrl+shift+comma");
    const QPointer<QWidget> settings = openedOver(shells);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(shells.state.showSettings());
    pressKeys("Escape");
    ASSERT_TRUE(waitUntil([&] { return !settings || !settings->isVisible(); }));

    // Typed once the keys have settled (or the wait is over).
    const bool back = shells.tornOffHasTheKeys();
    const QString second = shells.ttyTyped(QStringLiteral("mark-2"));
    EXPECT_EQ(second.toStdString(), first.toStdString()) << "the command after Settings ran in another shell";
    EXPECT_TRUE(back);
    EXPECT_TRUE(waitUntil([&] { return onTop(*shells.detached->dragChip()); }))
        << "another window lies over the torn-off one";
}

TEST(KeysGoBack, SettingsOpenedFromATornOffWindowWithoutAWindowManager)
{
    settingsAndBack();
}

TEST(KeysGoBack, SettingsOpenedFromATornOffWindowUnderOpenbox)
{
    underOpenbox(settingsAndBack);
}

// Everything else the torn-off window opens: by its keys or its menus, closed
// with Escape (or, for a window of its own, its close button), and the quick
// switcher; each time the next command runs in the torn-off shell.
void everythingOpenedAndBack()
{
    TwoShells shells;
    VaultItem item;
    item.id = QUuid::createUuid();
    item.name = QStringLiteral("db");
    ASSERT_TRUE(upsertAndWait(shells.desk.vault, item, QString()).done);
    ASSERT_TRUE(shells.tearOffTheSecond());
    const QString tornTty = shells.ttyTyped(QStringLiteral("start"));
    ASSERT_FALSE(tornTty.isEmpty()) << "the torn-off shell got no keys";

    // The next command runs in the torn-off shell, whose window is on top.
    auto keysAreBack = [&](const char* name) {
        // Typed once the keys have settled (or the wait is over).
        const bool back = shells.tornOffHasTheKeys();
        EXPECT_EQ(shells.ttyTyped(QString::fromLatin1(name)).toStdString(), tornTty.toStdString())
            << "the next command ran in another shell";
        EXPECT_TRUE(back);
        EXPECT_TRUE(waitUntil([&] { return onTop(*shells.detached->dragChip()); }))
            << "another window lies over the torn-off one";
    };
    auto keys = [](const char* keys) { return [keys](TwoShells&) { pressKeys(keys); }; };
    auto menu = [](const char* name) {
        return [name](TwoShells& shells) {
            auto* bar = qobject_cast<AppMenuBar*>(shells.detached->menuBar());
            ASSERT_TRUE(bar && bar->action(QString::fromLatin1(name)));
            bar->action(QString::fromLatin1(name))->trigger();
        };
    };
    auto escape = [](QWidget&) { pressKeys("Escape"); };
    auto closeButton = [](QWidget& window) { window.close(); };
    const struct {
        const char* name;
        std::function<void(TwoShells&)> open;
        std::function<void(QWidget&)> close;
    } cases[] = {
        {"new-connection", keys("ctrl+shift+n"), escape},
        {"paste-from-vault", keys("ctrl+alt+v"), escape},
        {"close-tab", keys("ctrl+shift+w"), escape},
        {"about", menu("about"), escape},
        {"feedback", menu("feedback"), escape},
        {"export", menu("exportConnections"), escape},
        {"shortcuts", menu("keyboardShortcuts"), closeButton},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(shells.tornOffHasTheKeys());
        c.open(shells);
        const QPointer<QWidget> opened = openedOver(shells);
        ASSERT_TRUE(opened) << "nothing came up";
        c.close(*opened);
        ASSERT_TRUE(waitUntil([&] { return !opened || !opened->isVisible(); }));
        keysAreBack(c.name);
    }

    // The quick switcher shows over the main window, which takes the keys
    // while it is open; Escape gives them back.
    {
        SCOPED_TRACE("quick-switcher");
        pressKeys("ctrl+shift+p");
        QPointer<QuickSwitcherView> switcher;
        ASSERT_TRUE(waitUntil([&] {
            switcher = shells.window.quickSwitcher();
            return switcher && switcher->searchField()->hasFocus();
        }));
        typeText("zz");
        ASSERT_TRUE(waitUntil([&] { return switcher && switcher->searchField()->text() == QLatin1String("zz"); }));
        pressKeys("Escape");
        ASSERT_TRUE(waitUntil([&] { return !shells.state.showQuickSwitcher(); }));
        keysAreBack("quick-switcher");
    }
    EXPECT_EQ(shells.state.sessions().size(), 2u);
}

TEST(KeysGoBack, EverythingATornOffWindowOpensWithoutAWindowManager)
{
    everythingOpenedAndBack();
}

TEST(KeysGoBack, EverythingATornOffWindowOpensUnderOpenbox)
{
    underOpenbox(everythingOpenedAndBack);
}

// "Got it" clicked on the tear-off hint: the next keys reach the selected shell.
void hintDismissedAndType()
{
    TwoShells shells;
    AppState& state = shells.state;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shells.window));
    state.openLocalTerminal();
    state.openLocalTerminal();
    const auto selected = state.selectedSession();
    ASSERT_TRUE(selected);
    ASSERT_TRUE(waitUntil([&] { return selected->hasTerminalFocus(); }));
    TerminalContainerView& area = *shells.window.sessionArea();
    ASSERT_TRUE(waitUntil([&] { return area.tearOffHintCard() && area.tearOffHintCard()->isVisible(); }));
    const QString before = shells.ttyTyped(QStringLiteral("before"));
    ASSERT_FALSE(before.isEmpty()) << "the shell got no keys while the card showed";

    clickOn(*area.tearOffHintCard()->gotItButton());
    ASSERT_TRUE(waitUntil([&] { return area.tearOffHintCard() == nullptr; }));

    // Typed once the terminal has the keys (or the wait is over).
    waitUntil([&] { return selected->hasTerminalFocus(); });
    EXPECT_EQ(shells.ttyTyped(QStringLiteral("after")).toStdString(), before.toStdString()) << "the keys after \"Got it\" reached no shell";
    EXPECT_TRUE(selected->hasTerminalFocus());
    EXPECT_EQ(state.selectedSession(), selected);
}

TEST(KeysGoBack, AfterGotItOnTheTearOffHintWithoutAWindowManager)
{
    hintDismissedAndType();
}

TEST(KeysGoBack, AfterGotItOnTheTearOffHintUnderOpenbox)
{
    underOpenbox(hintDismissedAndType);
}

} // namespace
} // namespace vorel::test
