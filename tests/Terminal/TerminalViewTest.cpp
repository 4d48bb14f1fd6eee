/*
 * Each test builds a real view, gives it terminal output as a program on the host would, then
 * sends it synthetic key or mouse events. What comes back is read either from the view itself or
 * from a recording delegate that keeps sent bytes, copied text, links, bells and size. Output is
 * parsed asynchronously, so a test has to let pending output drain before it sends input or checks
 * state that depends on it. Mouse positions are zero-based cells turned into pixels, while the
 * escape sequences in the expected bytes count from one.
 */
#include "ViewFixture.h"

#include "Terminal/TerminalKeyTable.h"

#include <QAction>
#include <QClipboard>
#include <QTest>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// One row of the key table: the event to send, the state the view must be in beforehand, and the
// exact bytes the host should receive. The key code and the text are separate because a key event
// carries both, and some rows leave the text empty to check that the bytes can be derived from the
// key alone.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    bool altIsMeta;
    const char* hostModes; // written to the terminal first
    QByteArray expected;
};

} // namespace

TEST(TerminalView, KeysSendExactBytes)
{
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // AltGr is modelled as group switch together with Alt, so the view has to tell it from a plain
    // Alt. Otherwise typing "@" with AltGr would gain an escape prefix when Alt acts as meta.
    const Qt::KeyboardModifiers altGr = Qt::GroupSwitchModifier | Qt::AltModifier;
    const QString noText;
    // Modified cursor keys carry a parameter of 1 plus shift 1, alt 2 and ctrl 4, so ctrl+up gives
    // 1 + 4 = 5 and "\x1b[1;5A". That form wins over the meta prefix, as the last row shows.
    // Literals such as "\x1b" "b" are split because a hex escape takes in every hex digit after
    // it, and b, B and f are hex digits. The NUL for ctrl+space needs an explicit length, since a
    // C string would end at it.
    const KeyCase cases[] = {
        {"up", Qt::Key_Up, none, noText, false, "", "\x1b[A"},
        {"up, application cursor keys", Qt::Key_Up, none, noText, false, "\x1b[?1h", "\x1bOA"},
        {"left, application cursor keys", Qt::Key_Left, none, noText, false, "\x1b[?1h", "\x1bOD"},
        {"home, application cursor keys", Qt::Key_Home, none, noText, false, "\x1b[?1h", "\x1bOH"},
        {"ctrl+up", Qt::Key_Up, ctrl, noText, false, "", "\x1b[1;5A"},
        {"shift+right", Qt::Key_Right, shift, noText, false, "", "\x1b[1;2C"},
        {"alt+left", Qt::Key_Left, alt, noText, false, "", "\x1b[1;3D"},
        {"home", Qt::Key_Home, none, noText, false, "", "\x1b[H"},
        {"end", Qt::Key_End, none, noText, false, "", "\x1b[F"},
        {"page up", Qt::Key_PageUp, none, noText, false, "", "\x1b[5~"},
        {"delete", Qt::Key_Delete, none, noText, false, "", "\x1b[3~"},
        {"insert", Qt::Key_Insert, none, noText, false, "", "\x1b[2~"},
        {"f1", Qt::Key_F1, none, noText, false, "", "\x1bOP"},
        {"f4", Qt::Key_F4, none, noText, false, "", "\x1bOS"},
        {"f5", Qt::Key_F5, none, noText, false, "", "\x1b[15~"},
        {"f12", Qt::Key_F12, none, noText, false, "", "\x1b[24~"},
        {"enter", Qt::Key_Return, none, QStringLiteral("\r"), false, "", "\r"},
        {"backspace", Qt::Key_Backspace, none, QStringLiteral("\x08"), false, "", "\x7f"},
        {"ctrl+backspace", Qt::Key_Backspace, ctrl, noText, false, "", "\x08"},
        {"tab", Qt::Key_Tab, none, QStringLiteral("\t"), false, "", "\t"},
        {"shift+tab", Qt::Key_Backtab, shift, noText, false, "", "\x1b[Z"},
        {"escape", Qt::Key_Escape, none, QStringLiteral("\x1b"), false, "", "\x1b"},
        {"ctrl+c", Qt::Key_C, ctrl, QStringLiteral("\x03"), false, "", "\x03"},
        {"ctrl+a", Qt::Key_A, ctrl, QStringLiteral("\x01"), false, "", "\x01"},
        {"ctrl+space", Qt::Key_Space, ctrl, QStringLiteral(" "), false, "", QByteArray(1, '\0')},
        {"ctrl+[", Qt::Key_BracketLeft, ctrl, noText, false, "", "\x1b"},
        {"ctrl+/", Qt::Key_Slash, ctrl, noText, false, "", "\x1f"},
        {"ctrl+shift+d", Qt::Key_D, ctrl | shift, noText, false, "", "\x04"},
        {"plain letter", Qt::Key_Q, none, QStringLiteral("q"), false, "", "q"},
        {"accented letter", Qt::Key_Eacute, none, QStringLiteral("\u00e9"), false, "", "\xc3\xa9"},
        {"alt+b, meta off", Qt::Key_B, alt, QStringLiteral("b"), false, "", "b"},
        {"alt+b, meta on", Qt::Key_B, alt, QStringLiteral("b"), true, "", "\x1b" "b"},
        {"alt+shift+b, meta on", Qt::Key_B, alt | shift, QStringLiteral("B"), true, "", "\x1b" "B"},
        {"alt+f without text, meta on", Qt::Key_F, alt, noText, true, "", "\x1b" "f"},
        // Ctrl+Alt+A, S and V are window keys and never reach the shell.
        {"ctrl+alt+b, meta on", Qt::Key_B, ctrl | alt, noText, true, "", "\x1b\x02"},
        {"ctrl+alt+b, meta off", Qt::Key_B, ctrl | alt, noText, false, "", "\x02"},
        {"altgr+q is never meta", Qt::Key_At, altGr, QStringLiteral("@"), true, "", "@"},
        {"alt+enter, meta on", Qt::Key_Return, alt, QStringLiteral("\r"), true, "", "\x1b\r"},
        {"alt+up, meta on", Qt::Key_Up, alt, noText, true, "", "\x1b[1;3A"},
    };
    // View and delegate are built afresh for each row, so that a mode such as application cursor
    // keys or bytes already recorded cannot leak into the next row.
    for (const KeyCase& c : cases) {
        TerminalView view;
        RecordingDelegate delegate;
        view.setDelegate(&delegate);
        view.setOptionAsMeta(c.altIsMeta);
        view.feed(c.hostModes);
        // The modes must be parsed before the key is sent, because the encoding of a cursor key
        // depends on them: up is "\x1b[A" by default and "\x1bOA" after "\x1b[?1h". A failure here
        // ends the whole test, not just this row.
        ASSERT_TRUE(waitForOutput(view)) << c.name;
        sendKey(view, c.key, c.mods, c.text);
        // The bytes are printed as hex on failure because most of them are control characters.
        EXPECT_EQ(delegate.allSent(), c.expected) << c.name << ": got " << delegate.allSent().toHex(' ').toStdString();
        // Bytes that come from a key press must be marked as the user's.
        for (const auto& s : delegate.sent) EXPECT_EQ(s.second, SendOrigin::user) << c.name;
    }
}

TEST(TerminalView, CopyAndBracketedPasteThroughTheShortcuts)
{
    TerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    // Mode 2004 is bracketed paste: the program asks for pasted text to be framed, so that it can
    // tell it from typing.
    view.feed("\x1b[?2004h");
    ASSERT_TRUE(waitForOutput(view));
    QGuiApplication::clipboard()->setText(QStringLiteral("make\nmake install\n"));
    sendKey(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Each newline is sent as a carriage return, the byte that Enter sends, and the one at the end
    // is kept. The markers 200~ and 201~ enclose the whole text once, not each line.
    EXPECT_EQ(delegate.allSent(), QByteArray("\x1b[200~make\rmake install\r\x1b[201~"));
    for (const auto& s : delegate.sent) EXPECT_EQ(s.second, SendOrigin::user);

    // Without a selection, copy reports nothing; with one, its text.
    sendKey(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(delegate.copied.empty());
    view.feed("first line\r\nsecond");
    ASSERT_TRUE(waitForOutput(view));
    sendKey(view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    sendKey(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // A count of one also confirms that the earlier copy without a selection left no entry behind.
    ASSERT_EQ(delegate.copied.size(), 1u);
    // Only the start is compared, so the test does not depend on what select all adds for the rest
    // of the screen. Rows are joined with a plain newline, although the output used "\r\n".
    EXPECT_TRUE(delegate.copied[0].startsWith("first line\nsecond")) << delegate.copied[0].toStdString();
}

TEST(TerminalView, MouseDragSelectsTheTextBetweenPressAndRelease)
{
    TerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    // The bytes at the start of the third row are two wide characters in UTF-8. They fill columns
    // 0-1 and 2-3, which puts the space at column 4 and "wide" at columns 5 to 8.
    view.feed("hello world\r\nsecond line\r\n\xe6\x97\xa5\xe6\x9c\xac wide");
    ASSERT_TRUE(waitForOutput(view));
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 6, 0), Qt::LeftButton, Qt::LeftButton);
    // A move event has no button of its own, so the held button is passed only in the set of
    // pressed buttons. The same holds for the other drags here.
    sendMouse(view, QEvent::MouseMove, cellCenter(view, 3, 1), Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 3, 1), Qt::LeftButton, Qt::NoButton);
    // Both end cells are included: column 6 of row 0 is the "w" of "world", and column 3 of row 1
    // is the "o" of "second".
    EXPECT_EQ(view.selectedText(), QStringLiteral("world\nseco"));

    // Backwards, ending on the first half of a wide character, takes all of it.
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 7, 2), Qt::LeftButton, Qt::LeftButton);
    // Column 2 is the left half of the second wide character and column 7 is the "d", so the
    // selection runs from column 2 to 7 whichever end was pressed first.
    sendMouse(view, QEvent::MouseMove, cellCenter(view, 2, 2), Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 2, 2), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(view.selectedText(), QStringLiteral("\u672c wid"));

    // A double click selects a word.
    sendMouse(view, QEvent::MouseButtonDblClick, cellCenter(view, 8, 1), Qt::LeftButton, Qt::LeftButton);
    // Column 8 is the "i" of "line", which spans columns 7 to 10; the space at column 6 bounds the
    // word.
    EXPECT_EQ(view.selectedText(), QStringLiteral("line"));
    // No mouse mode was switched on, so none of these clicks and drags may produce bytes for the
    // host.
    EXPECT_TRUE(delegate.sent.empty());
}

TEST(TerminalView, MouseReportingReachesTheProgramUnlessShiftOrTheSettingSaysNo)
{
    TerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    // SGR encoding, button-event tracking (clicks and drags).
    view.feed("\x1b[?1002h\x1b[?1006h");
    ASSERT_TRUE(waitForOutput(view));
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 2, 1), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, cellCenter(view, 5, 1), Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 5, 1), Qt::LeftButton, Qt::NoButton);
    // SGR reports count cells from one, so cell (2, 1) becomes 3;2. Button 0 is the left one,
    // motion with it held adds 32, and the final letter is M for a press or move and m for a
    // release.
    EXPECT_EQ(delegate.allSent(), QByteArray("\x1b[<0;3;2M\x1b[<32;6;2M\x1b[<0;6;2m"));
    for (const auto& s : delegate.sent) EXPECT_EQ(s.second, SendOrigin::user);
    // Events handed to the program must not start a local selection as well.
    EXPECT_TRUE(view.selection().isEmpty());

    // The older X10-style encoding when the program does not ask for SGR.
    delegate.sent.clear();
    // This resets only the SGR encoding; button-event tracking stays on, so the next press is
    // still reported.
    view.feed("\x1b[?1006l");
    ASSERT_TRUE(waitForOutput(view));
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 0, 0), Qt::RightButton, Qt::RightButton);
    // Here every value is one byte offset by 32: the right button is 2 + 32 = 0x22, and column and
    // row 1 are 1 + 32 = 0x21.
    EXPECT_EQ(delegate.allSent(), QByteArray("\x1b[M\x22\x21\x21"));
    // The release ends the press, so that the next drag starts with no button held. Its bytes are
    // dropped by the clear further down.
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 0, 0), Qt::RightButton, Qt::NoButton);

    // Shift bypasses reporting: the drag selects instead.
    view.feed("\x1b[?1006h\r\nabcdef");
    ASSERT_TRUE(waitForOutput(view));
    // Clearing comes after the output has been handled and right before the drag, so the empty
    // check below covers the drag alone.
    delegate.sent.clear();
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 1, 1), Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseMove, cellCenter(view, 3, 1), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 3, 1), Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_TRUE(delegate.sent.empty());
    // The line feed moved "abcdef" to row 1, where columns 1 to 3 hold "bcd".
    EXPECT_EQ(view.selectedText(), QStringLiteral("bcd"));

    // The user's setting off keeps reporting off.
    view.setMouseReporting(false);
    // The program's tracking mode is still set and Shift is not held, so only the setting can be
    // what stops the report.
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 2, 1), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 2, 1), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(delegate.sent.empty());
}

TEST(TerminalView, ReportsSizeBellAndLinks)
{
    TerminalView view;
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.show(); // a hidden widget gets its resize when shown
    // The extra pixel shows that partial cells are rounded down: 50 cells and one pixel still make
    // 50 columns, and likewise for the 10 rows.
    view.resize(view.terminalFont().cellWidth() * 50 + 1, view.terminalFont().cellHeight() * 10 + 1);
    EXPECT_EQ(delegate.size, std::make_pair(50, 10));
    EXPECT_EQ(view.columns(), 50);
    EXPECT_EQ(view.rows(), 10);
    view.feed("\x07");
    ASSERT_TRUE(waitForOutput(view));
    EXPECT_EQ(delegate.bells, 1);
    view.feed("see https://example.org/a?b=1. ok");
    ASSERT_TRUE(waitForOutput(view));
    // The address starts at column 4, so column 12 is inside it, on the "e" of "example". Ctrl
    // with the press alone opens the link.
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 12, 0), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(delegate.links.size(), 1u);
    // The full stop that ends the sentence is not part of the link, while the "?" and "=" inside
    // it are.
    EXPECT_EQ(delegate.links[0], QStringLiteral("https://example.org/a?b=1"));
}

TEST(TerminalView, FloodsAreConsumedInSlicesAndReported)
{
    TerminalView view;
    qint64 reported = 0;
    QObject::connect(&view, &TerminalView::outputConsumed, [&](qint64 n) { reported += n; });
    QByteArray flood;
    for (int i = 0; i < 30000; ++i) flood += "line " + QByteArray::number(i) + "\r\n";
    view.feed(flood);
    // Not all of it at once: the rest waits for later turns of the event loop.
    EXPECT_GT(view.pendingOutputBytes(), 0);
    // Consumed and pending bytes add up to what was fed even halfway through, so a sender can use
    // the signal to pace itself without losing count.
    EXPECT_EQ(reported + view.pendingOutputBytes(), flood.size());
    while (view.pendingOutputBytes() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(reported, flood.size());
    // The last "\r\n" leaves the cursor on an empty row, so this also relies on the screen text
    // leaving out trailing blank rows.
    EXPECT_TRUE(view.engine().screenText().endsWith(QStringLiteral("line 29999")));
}

TEST(TerminalView, ASelectionStaysOnItsTextWhileOutputLandsElsewhere)
{
    TerminalView view;
    view.feed("keep this line\r\nprompt$ ");
    ASSERT_TRUE(waitForOutput(view));
    sendMouse(view, QEvent::MouseButtonPress, cellCenter(view, 0, 0), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, cellCenter(view, 8, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, cellCenter(view, 8, 0), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(view.selectedText(), QStringLiteral("keep this"));
    // The range is kept as well as the text, to show later that the selection's coordinates did
    // not change either.
    const auto selected = view.selection().range();

    // Output on other rows and other columns of the same row, then enough of
    // it (a flood, spread over turns of the event loop) to scroll the line
    // into the scrollback: the selection keeps its text.
    view.feed("typed\r\n\x1b[1;20Hright of it\x1b[3;1H");
    ASSERT_TRUE(waitForOutput(view));
    EXPECT_EQ(view.selectedText(), QStringLiteral("keep this"));
    QByteArray flood;
    for (int i = 0; i < 600; ++i) flood += QByteArray(150, 'x') + QByteArray::number(i) + "\r\n";
    view.feed(flood);
    ASSERT_TRUE(waitForOutput(view));
    // The range stays equal although the line has left the screen, because its rows are not
    // counted from the top of the screen.
    EXPECT_EQ(view.selection().range(), selected);
    EXPECT_EQ(view.selectedText(), QStringLiteral("keep this"));
}

TEST(TerminalView, FindSelectsMatchesAndScrollsThemIntoView)
{
    TerminalView view;
    // The limit is well above the 200 lines fed, so both matches are still held when the search
    // starts.
    view.setScrollback(1000);
    QByteArray out;
    for (int i = 0; i < 200; ++i) out += (i == 20 ? "a Needle here" : i == 150 ? "\xe6\x97\xa5 needle" : "hay") + QByteArray("\r\n");
    view.feed(out);
    view.processPendingOutput();
    ASSERT_TRUE(view.find(QStringLiteral("needle"), true));
    EXPECT_EQ(view.selectedText(), QStringLiteral("needle"));
    // The wide character fills columns 0 and 1 and the space column 2.
    EXPECT_EQ(view.selection().range()->first.column, 3); // after a wide character
    ASSERT_TRUE(view.find(QStringLiteral("needle"), true));
    EXPECT_EQ(view.selectedText(), QStringLiteral("Needle"));
    // Selection rows go on counting past lines that fell out of the scrollback. Subtracting the
    // dropped lines gives an index into the lines still held, which the display offset also counts
    // in.
    const int index = static_cast<int>(view.selection().range()->first.row - view.engine().linesDropped());
    EXPECT_GE(index, view.engine().displayOffset());
    EXPECT_LT(index, view.engine().displayOffset() + view.rows());
    // Forward from there, and around the end back to the start.
    ASSERT_TRUE(view.find(QStringLiteral("NEEDLE")));
    EXPECT_EQ(view.selectedText(), QStringLiteral("needle"));
    ASSERT_TRUE(view.find(QStringLiteral("needle")));
    EXPECT_EQ(view.selectedText(), QStringLiteral("Needle"));
    EXPECT_FALSE(view.find(QStringLiteral("needle"), false, Qt::CaseSensitive) && view.selectedText() != QStringLiteral("needle"));
    EXPECT_FALSE(view.find(QStringLiteral("absent")));
}

TEST(TerminalView, TheShellsKeysWinOverApplicationShortcuts)
{
    QWidget window;
    // The parent window owns the view and deletes it, hence the plain new.
    auto* view = new TerminalView(&window);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    int triggered = 0;
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)}) {
        auto* action = new QAction(&window);
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
        window.addAction(action);
    }
    window.show();
    // Focus and shortcuts need an active window, so this comes before the focus is set and before
    // any key is sent.
    QApplication::setActiveWindow(&window);
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_W, Qt::ControlModifier);
    // Ctrl+W keeps the low five bits of "W": 0x57 & 0x1f = 0x17. The view has to claim the key
    // before the action's shortcut sees it.
    EXPECT_EQ(delegate.allSent(), QByteArray("\x17"));
    EXPECT_EQ(triggered, 0);
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    // The view leaves Ctrl+Shift+T to the window, so the count goes from 0 to 1.
    EXPECT_EQ(triggered, 1);
}
