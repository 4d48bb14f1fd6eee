/*
 * Checks the helpers that guide a user around the app: the quick switcher, hint cards, the About
 * dialog, animated images and the shortcuts window. Matching, keys and texts are compared from
 * tables, while the widgets get simulated keys and clicks. The quick switcher is opened through a
 * flag in the app state and, while open, also takes keys sent to the terminal, so its tests check
 * the flag, the view and the shell together. Some tests change settings of the whole process, such
 * as SHELL, the application version and stored hint dismissals, so tests added here should not
 * count on their defaults.
 */
#include "App/SceneRegistry.h"
#include "Core/UserDefaults.h"
#include "MainWindow/AboutView.h"
#include "MainWindow/AnimatedImageView.h"
#include "MainWindow/AppMenuBar.h"
#include "MainWindow/HintCard.h"
#include "MainWindow/QuickSwitcherView.h"
#include "MainWindowFixture.h"
#include "Settings/Views/ShortcutsView.h"
#include "Terminal/Views/TerminalView.h"
#include "Terminal/Views/TerminalViewRegistry.h"
#include "support/KeyringFixture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>

namespace vorel::test {
namespace {

using Item = QuickSwitcherView::Item;

// The members are filled by position, so the title goes into two neighbouring ones and a change in
// their order would silently shift the values.
Item row(const QString& id, const QString& title, const QString& subtitle)
{
    return Item{id, title, title, subtitle, QStringLiteral("terminal"), {}};
}

// Reduces rows to their ids, so one comparison covers both which rows were found and in what
// order.
QStringList ids(const QList<Item>& items)
{
    QStringList out;
    for (const Item& item : items) out << item.id;
    return out;
}

// A better kind of match comes first, and rows of equal rank keep the order they were given in.
TEST(QuickSwitcher, RowsAreOrderedByPrefixThenSubstringThenLettersInOrder)
{
    // The order here is part of the test, since the empty query returns it unchanged and ties fall
    // back to it.
    const QList<Item> rows{
        row("s-1", "web server", "open session"),
        row("s-2", "db", "open session"),
        row("c-1", "Webmail", "mail@mx.example:22"),
        row("c-2", "Backup Box", "root@10.0.0.7:22"),
        row("c-3", "Café", "x@cafe.example:22"),
    };
    struct Case {
        QString query;
        QStringList expected;
    };
    // For "b", "Backup Box" starts with the letter and moves to the front; "web server", "db" and
    // "Webmail" only contain it and follow in their given order. "bb" appears in no row as a
    // substring, yet its letters occur in order in "Backup Box".
    const Case cases[] = {
        {"", {"s-1", "s-2", "c-1", "c-2", "c-3"}},
        {" \t ", {"s-1", "s-2", "c-1", "c-2", "c-3"}},          // spaces and tabs only: everything
        {"WEB", {"s-1", "c-1"}},                                // letter case does not matter
        {"mail", {"c-1"}},                                      // a substring of the title
        {"ser", {"s-1"}},
        {"bb", {"c-2"}},                                        // first letters of two words, in order
        {"b", {"c-2", "s-1", "s-2", "c-1"}},                    // prefix (a connection) before substrings (sessions)
        {"10.0.0", {"c-2"}},                                    // the subtitle is searched too
        {QString::fromUtf8("cafe\xcc\x81"), {"c-3"}},           // a decomposed é matches the composed one
        {"zz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(QuickSwitcherView::filtered(rows, c.query)), c.expected) << c.query.toStdString();
}

// One shell runs through the whole test: it prints a marker first, loses its keys while the
// switcher is open, and at the end must print the marker again from its own history.
TEST(QuickSwitcher, KeysMoveTheHighlightWithoutWrappingAndTheTerminalGetsItsArrowsBack)
{
    KeyringFixture keyring;
    SSHConnection alpha = savedRecord(QStringLiteral("alpha"));
    SSHConnection beta = savedRecord(QStringLiteral("beta"));
    MainWindowFixture f({alpha, beta});
    // Set before the terminal is opened, so that the shell started there is one that knows the
    // arithmetic and the history recall used below.
    qputenv("SHELL", "/bin/bash");
    const auto shell = f.openLocal();
    ASSERT_TRUE(waitFor([&] { return shell->isConnected(); }));
    QWidget* terminal = TerminalViewRegistry::view(shell->id());
    ASSERT_TRUE(terminal);
    terminal->setFocus();
    // The typed line contains the sum and not its result, so "up-42" on the screen can only come
    // from the command having run. That makes the count a reliable number of runs.
    QTest::keyClicks(terminal, "echo up-$((40+2))");
    QTest::keyClick(terminal, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return shell->terminal().engine().screenText().count("up-42") == 1; }))
        << shell->terminal().engine().screenText().toStdString();

    f.state.setShowQuickSwitcher(true);
    QuickSwitcherView* switcher = f.window.quickSwitcher();
    ASSERT_TRUE(switcher);
    EXPECT_TRUE(switcher->filtering());
    // Three rows put the highlight between 0 and 2; five presses of Down therefore end at 2.
    EXPECT_EQ(ids(switcher->items()).size(), 3); // the session, then both connections
    // The highlight clamps at both ends and never wraps, whatever has the keys.
    QTest::keyClick(terminal, Qt::Key_Up);
    // The key was sent to the terminal, but it is the switcher that handles it, and at the first
    // row Up has nowhere to go.
    EXPECT_EQ(switcher->highlighted(), 0);
    for (int i = 0; i < 5; ++i) QTest::keyClick(switcher->searchField(), Qt::Key_Down);
    EXPECT_EQ(switcher->highlighted(), 2);
    // Typing starts again at the first row.
    QTest::keyClicks(switcher->searchField(), "a");
    // The highlight was at 2, so a reset is visible here. It is then moved down to 2 again to
    // prepare for the shrinking list.
    EXPECT_EQ(switcher->highlighted(), 0);
    QTest::keyClick(switcher->searchField(), Qt::Key_Down);
    QTest::keyClick(switcher->searchField(), Qt::Key_Down);
    EXPECT_EQ(switcher->highlighted(), 2);
    // The rows shrink under the highlight: Return runs the last one.
    switcher->searchField()->setText(QStringLiteral("beta"));
    EXPECT_EQ(switcher->items().size(), 1);
    // With a single row left, Down cannot move beyond it, so Return has a valid row to run.
    QTest::keyClick(switcher->searchField(), Qt::Key_Down);
    QTest::keyClick(switcher->searchField(), Qt::Key_Return);
    EXPECT_FALSE(f.state.showQuickSwitcher());
    // The flag and the view go together, without a wait.
    EXPECT_EQ(f.window.quickSwitcher(), nullptr);
    ASSERT_EQ(f.state.sessions().size(), 2u);
    // The shell was the only session before, so the second one is what Return opened.
    EXPECT_EQ(f.state.sessions().back()->connection().id, beta.id);

    // Escape closes it whichever widget has the keys.
    f.state.setSelectedSessionId(shell->id());
    f.state.setShowQuickSwitcher(true);
    ASSERT_TRUE(f.window.quickSwitcher());
    QTest::keyClick(terminal, Qt::Key_Escape);
    EXPECT_FALSE(f.state.showQuickSwitcher());

    // Closed, it has let go of the keys: Up recalls the shell's last command.
    terminal->setFocus();
    // The recalled line shows the sum, not the result, so only running it raises the count to two.
    // If the switcher still held Up, Return would run nothing and the count would stay at one.
    QTest::keyClick(terminal, Qt::Key_Up);
    QTest::keyClick(terminal, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return shell->terminal().engine().screenText().count("up-42") == 2; }))
        << shell->terminal().engine().screenText().toStdString();
}

// The fixture has neither connections nor sessions, so there is no row for Return to run; it must
// then do nothing rather than close the switcher.
TEST(QuickSwitcher, ABackdropClickClosesItAndAnEmptyListStaysOpenOnReturn)
{
    KeyringFixture keyring;
    MainWindowFixture f;
    f.state.setShowQuickSwitcher(true);
    QuickSwitcherView* switcher = f.window.quickSwitcher();
    ASSERT_TRUE(switcher);
    EXPECT_EQ(switcher->y(), 90);
    EXPECT_TRUE(switcher->findChild<QLabel*>(QStringLiteral("QuickSwitcherNoMatches")));
    QTest::keyClick(switcher->searchField(), Qt::Key_Return);
    EXPECT_TRUE(f.state.showQuickSwitcher());
    QWidget* backdrop = switcher->parentWidget();
    // Near the bottom left corner of the backdrop, away from the switcher, which sits close to the
    // top.
    QTest::mouseClick(backdrop, Qt::LeftButton, {}, QPoint(5, backdrop->height() - 5));
    EXPECT_FALSE(f.state.showQuickSwitcher());
}

// A card can go away in two ways, by its user or by its owner. Only the first may be remembered,
// or a hint closed for some other reason would not be shown again.
TEST(HintCard, OnlyGotItStoresTheDismissal)
{
    // The exact keys matter because dismissals are stored under them: with a changed key, a hint
    // already dismissed would count as new.
    EXPECT_EQ(Hints::defaultsKey(Hint::tabTearOff), "vorel.hint.tabTearOff.1.4.3");
    EXPECT_EQ(Hints::defaultsKey(Hint::rdpFullScreen), "vorel.hint.rdpFullScreen.1.4.3");
    // Names have to match exactly: other letter case, a trailing space or an empty text gives no
    // hint.
    for (const char* text : {"tabtearoff", "", "tabTearOff ", "TabTearOff"})
        EXPECT_FALSE(Hints::fromRawValue(QString::fromLatin1(text))) << text;
    EXPECT_EQ(Hints::fromRawValue("rdpFullScreen"), Hint::rdpFullScreen);

    // Shared by the three cards as a count of their close callbacks, and declared first because
    // they refer to it.
    int closed = 0;
    {
        // Closed by its owner for reasons of its own: nothing is stored.
        HintCard card(Hint::tabTearOff, "Tabs", {{{"Ctrl"}, "Drag"}}, [&] { ++closed; });
    }
    EXPECT_FALSE(UserDefaults::contains(Hints::defaultsKey(Hint::tabTearOff)));
    HintCard card(Hint::tabTearOff, "Tabs", {{{"Ctrl", "Shift"}, "Drag a tab"}, {{}, "No keys"}}, [&] { ++closed; });
    card.show();
    card.gotItButton()->click();
    // One, not two: the first card was destroyed without calling its callback.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(Hints::dismissed(Hint::tabTearOff));
    // Each hint is remembered on its own, so dismissing one leaves the other to be shown.
    EXPECT_FALSE(Hints::dismissed(Hint::rdpFullScreen));
    EXPECT_EQ(card.width(), HintCard::cardWidth);

    // Return dismisses a card that has the keys.
    HintCard other(Hint::rdpFullScreen, "Full screen", {}, [&] { ++closed; });
    other.show();
    other.setFocus();
    QTest::keyClick(&other, Qt::Key_Return);
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(Hints::dismissed(Hint::rdpFullScreen));
}

TEST(AboutView, ShowsTheVersionAndBuildWithTheirFallbacksAndCloses)
{
    struct Case {
        QVariantMap info;
        QString expected;
    };
    // The two parts fall back separately: a missing build becomes 1 and a missing version 1.0.
    // Numbers are not converted to text, so 3.1 and 7 give the same result as an empty map.
    const Case cases[] = {
        {{{"shortVersion", "3.1"}, {"build", "7"}}, "Version 3.1 (7)"},
        {{{"shortVersion", "3.1"}}, "Version 3.1 (1)"},
        {{}, "Version 1.0 (1)"},
        {{{"shortVersion", 3.1}, {"build", 7}}, "Version 1.0 (1)"}, // not text: missing
    };
    for (const Case& c : cases) EXPECT_EQ(AboutView::versionText(c.info), c.expected);
    // Has to come before the dialog is built for its label to show it. Only the start of the text
    // is compared, because the build in brackets is not set here.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0"));
    AboutView about;
    EXPECT_TRUE(about.versionLabel()->text().startsWith(QStringLiteral("Version 2.5.0 (")));
    EXPECT_EQ(about.width(), 360);
    // Vorel's icon, 84 square, opaque in its middle and clear in its corners.
    const auto* icon = about.findChild<QLabel*>(QStringLiteral("AboutIcon"));
    ASSERT_TRUE(icon);
    const QImage drawn = icon->pixmap().toImage();
    // Measured in device-independent pixels, so the check also holds on a scaled display where the
    // image has more real pixels.
    EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(84, 84));
    // Sampled at half the width but only a fifth of the height, then at the top left corner.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 5).alpha(), 255);
    EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0);
    QSignalSpy finished(&about, &QDialog::finished);
    // open() returns at once, where exec() would block before the key could be sent.
    about.open();
    QTest::keyClick(&about, Qt::Key_Return);
    EXPECT_EQ(finished.size(), 1);
}

// Two frames of one pixel, looping, as a GIF file.
QString twoFrameGif()
{
    const unsigned char frame[] = {0x21, 0xF9, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, // 20 ms
                                   0x2C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                   0x02, 0x02, 0x44, 0x01, 0x00};
    // The lengths are given explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    gif.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < 2; ++i) gif.append(reinterpret_cast<const char*>(frame), sizeof frame);
    gif.append(';');
    // Each call writes into a directory of its own. The file object is closed when the function
    // returns, so the contents are on disk before the caller opens the path.
    const QString path = QString::fromStdString(makeTempDir("gif")) + QStringLiteral("/two.gif");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(gif);
    return path;
}

// "The same" means the same QMovie object, not the same file: both movies read one path, and the
// second still replaces the first.
TEST(AnimatedImageView, TheSameImageKeepsPlayingAndAnotherReplacesIt)
{
    const QString path = twoFrameGif();
    auto first = std::make_shared<QMovie>(path);
    auto second = std::make_shared<QMovie>(path);
    ASSERT_TRUE(first->isValid());
    AnimatedImageView view;
    view.resize(200, 50);
    view.show();
    view.setImage(first);
    EXPECT_EQ(first->state(), QMovie::Running);
    // Waiting for the second frame makes sure the animation is under way before the image is set
    // again.
    ASSERT_TRUE(waitFor([&] { return first->currentFrameNumber() == 1; }));
    // Created after the first start, so it counts only restarts.
    QSignalSpy restarted(first.get(), &QMovie::started);
    view.setImage(first);
    EXPECT_EQ(restarted.size(), 0); // untouched: the animation goes on
    view.setImage(second);
    EXPECT_EQ(view.image(), second);
    EXPECT_EQ(second->state(), QMovie::Running);
    // The image's width is not used as a size hint, so a wide picture cannot push its surroundings
    // apart.
    EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}

TEST(ShortcutsWindow, ListsItsRowsWithLinuxKeysAndOpensOnce)
{
    const QList<ShortcutsView::Row> rows = ShortcutsView::rows();
    QStringList lines;
    // Each row becomes one line, so a failure shows the full row. A row without a note ends in the
    // bare separator, as in the expected texts.
    for (const auto& r : rows) lines << r.section + " | " + r.keys.join(' ') + " | " + r.title + " | " + r.note;
    const QStringList expected{
        "Things people miss | Ctrl Alt Return | Enter or leave full screen | In a remote desktop session.",
        "Things people miss | esc esc | Leave full screen | Press twice. A single Esc goes to the remote computer.",
        "Things people miss | Ctrl Shift N | New connection — also while full screen | "
        "Full screen closes first, so you can see the window.",
        "Things people miss | Ctrl Shift P | Quick switcher | ",
        "Sessions | Ctrl Shift T | New local terminal | ",
        "Sessions | Ctrl Shift W | Close the current tab | ",
        "Sessions | Alt 1 | Go to a tab by number | Alt+1 … Alt+9.",
        "Terminal | Ctrl Shift C | Copy | If dragging does not select text, turn off Settings ▸ Terminal ▸ Mouse.",
        "Terminal | Ctrl Alt Shift O | Use Alt as Meta, on or off | "
        "On, Alt+B and Alt+F move by word. Also in Settings ▸ Terminal ▸ Keyboard.",
    };
    // Asserted first, because the loop indexes both lists by the same number.
    ASSERT_EQ(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].toStdString(), expected[i].toStdString());

    // The Help menu opens the one "shortcuts" window; asking again brings it forward.
    KeyringFixture keyring;
    MainWindowFixture f;
    SceneRegistry scenes;
    // The factory makes a new window on each call, so getting the same pointer after the second
    // request shows that the registry kept the first.
    scenes.setFactory(SceneKind::shortcuts, [](const QVariant&) { return std::make_unique<ShortcutsView>(); });
    CommandContext context;
    context.state = &f.state;
    // Joins the menu to the registry: the action passes an identifier, and the registry finds or
    // builds the window for it.
    context.openWindow = [&](const QString& identifier) { scenes.openWindow(identifier); };
    QMainWindow host;
    AppMenuBar bar(context, &host);
    bar.action("keyboardShortcuts")->trigger();
    QWidget* window = scenes.window(SceneKind::shortcuts);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowTitle(), "Keyboard Shortcuts");
    EXPECT_EQ(window->size(), QSize(520, 560));
    // One heading for each section named in the rows above, not one for each row.
    EXPECT_EQ(window->findChildren<QLabel*>(QStringLiteral("ShortcutSection")).size(), 3);
    bar.action("keyboardShortcuts")->trigger();
    EXPECT_EQ(scenes.window(SceneKind::shortcuts), window);
    // Counts the visible windows themselves, which would also catch a second one that the registry
    // does not report.
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<ShortcutsView*>(top) && top->isVisible()) ++shown;
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace vorel::test
