// Bytes any server or serial device can send must never crash, hang or
// corrupt the terminal, however the reads split them.

#include "Terminal/TerminalEngine.h"
#include "Terminal/TerminalSearch.h"
#include "Terminal/Views/TerminalView.h"
#include "ViewFixture.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vorel;

namespace {

// Byte sequences go into a terminal engine, or into a whole view, and the tests check what can be
// seen from outside: screen text, replies, cursor and size. Most parser tests go through run,
// which builds a new engine, writes the pieces in order and returns a snapshot, so that two ways
// of cutting the same bytes can be compared. The resize and search tests drive an engine directly,
// because they need it alive between steps. The view tests feed bytes, process them at once and
// then paint. Several steps check no value and pass by returning without a crash.
struct Outcome {
    QString screen;
    QByteArray replies;
    int cursorLine = 0;
    int cursorColumn = 0;
};

// Each call starts from a new engine, so no half-read sequence leaks from one run into the next.
// Within a run the parser has to carry its state from one write to the next, which is what cutting
// the input tests.
Outcome run(const std::vector<QByteArray>& pieces, int rows = 5, int columns = 20)
{
    TerminalEngine engine(rows, columns, 100);
    Outcome out;
    // Replies are joined into one array, so the comparison does not depend on how many calls
    // delivered them.
    engine.setSendFunction([&](const QByteArray& bytes, SendOrigin) { out.replies += bytes; });
    for (const QByteArray& piece : pieces) engine.write(piece);
    out.screen = engine.screenText();
    out.cursorLine = engine.cursor().line;
    out.cursorColumn = engine.cursor().column;
    return out;
}

// A literal's bytes, NULs included.
template <qsizetype N>
QByteArray bytes(const char (&literal)[N])
{
    // N counts the NUL the compiler adds, hence N - 1. Passing the length keeps embedded NULs,
    // where building from a plain pointer would stop at the first one.
    return QByteArray(literal, N - 1);
}

QByteArray semicolons(int count)
{
    // Semicolons separate parameters, so n of them make n + 1: 15 followed by "31" give sixteen
    // parameters, with 31 the last.
    return QByteArray(count, ';');
}

struct Case {
    const char* name;
    QByteArray bytes;
    QString screen;
    QByteArray replies;
};

} // namespace

// Each case is fed whole, split in two at every byte, and one byte at a time;
// all must give the same screen and replies.
TEST(HostileOutput, SequencesGiveTheSameResultAtEverySplit)
{
    // Expected screens follow from the 5 by 20 size. In the REP case, "a" and at most 20 repeats
    // make 21 characters: a full row and one more. In the U+009B case, "ab" leaves the cursor at
    // column 2, 3C moves it to 5 and "x" to 6, reported as 7 because replies count from 1.
    // Literals are split after some hex escapes because an escape takes in every hex digit that
    // follows it.
    const std::vector<Case> cases = {
        {"too many CSI parameters are dropped", "ab\x1b[" + semicolons(40) + "mcd", "abcd", {}},
        {"sixteen parameters still work", "\x1b[" + semicolons(15) + "31mok", "ok", {}},
        {"a long parameter string is capped", "\x1b[" + QByteArray(5000, '9') + "Cx", QString(19, ' ') + "x", {}},
        {"a C0 inside a CSI is carried out", QByteArray("ab\x1b[3\rCX"), "ab X", {}},
        {"CAN aborts a CSI", "\x1b[" + semicolons(30) + "\x18ok", "ok", {}},
        {"ESC restarts inside a CSI", QByteArray("\x1b[1;\x1b[2Cz"), "  z", {}},
        {"REP before any character is dropped", QByteArray("\x1b[b\x1b[5bx"), "x", {}},
        {"REP repeats the last character", QByteArray("a\x1b[3b|\xc3\xa9\x1b[2b"), QString::fromUtf8("aaaa|\xc3\xa9\xc3\xa9\xc3\xa9"), {}},
        // libvterm shows the cut character as U+FFFD where the next one lands.
        {"REP repeats the last whole character across controls and cut characters",
            QByteArray("\xe4\xb8\xad\xe4\r\n\x1b[2b|a\xc3\xa9\x80\x80\x1b[b"), QString::fromUtf8("\xe4\xb8\xad\n\xef\xbf\xbd\xe4\xb8\xad\xe4\xb8\xad|a\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xc3\xa9"), {}},
        {"REP is bounded by the screen width", QByteArray("a\x1b[65535b"), QString(20, 'a') + "\na", {}},
        {"intermediates before [ still start a CSI", QByteArray("x\x1b&[2Cy\x1b( [b"), "x  yy", {}},
        {"intermediates before ] still start a string", QByteArray("\x1b&]0;t\x07ok"), "ok", {}},
        {"ESC, C0 and ] start a string", bytes("\x1b\x05]0;title\x1b\x00\\ok"), "ok", {}},
        {"ESC, DEL and ] start a string", QByteArray("\x1b\x7f]2;t\x07ok"), "ok", {}},
        {"ESC, C0 and \\ end a string", bytes("\x1bP+q\x1b\x01\x00\\ok"), "ok", {}},
        // As in the parser, the escape stays open after the dropped string and takes the "o".
        {"ESC BEL inside a string drops it", QByteArray("\x1b]0;x\x1b\x07ok"), "k", {}},
        {"an unknown status request is answered as invalid", QByteArray("\x1bP$qzz\x1b\\ok"), "ok", "\x1bP0$r\x1b\\"},
        // C1 controls written as UTF-8 are controls, never characters of width -1.
        {"C1 controls as the first output print nothing", QByteArray("\xc2\x80\xc2\x81\xc2\x99x"), "x", {}},
        {"U+009B opens a sequence as ESC [ does", QByteArray("ab\xc2\x9b" "3Cx\xc2\x9b" "6n"), "ab   x", "\x1b[1;7R"},
        {"U+0084 and U+0085 move down as IND and NEL do", QByteArray("ab\xc2\x84" "c\xc2\x85" "d"), "ab\n  c\nd", {}},
        {"a C1 control restarts a sequence", QByteArray("\x1b[5\xc2\x9b" "2Cz\x1b(\xc2\x9b" "Cy"), "  z y", {}},
        {"strings opened by C1 controls are dropped to their terminator",
            QByteArray("\xc2\x9d" "0;title\x07" "a\xc2\x90" "+q\xc2\x9c" "b\xc2\x9f" "x\x1b\\" "c\xc2\x98" "s\x18" "d"), "abcd", {}},
        // libvterm's decoder carries a character on across controls and
        // escape sequences, so 0xC2 and 0x80 to 0x9F make a C1 code point there too.
        {"0xC2, a control and 0x85 are NEL", QByteArray("ab\xc2\r\x85" "c"), "ab\nc", {}},
        {"0xC2, an escape sequence and 0x84 are IND", QByteArray("ab\xc2\x1b[m\x84" "c"), "ab\n  c", {}},
        {"0xC2, a control and 0xA9 are still a character", QByteArray("a\xc2\r\xa9"), QString::fromUtf8("\xc2\xa9"), {}},
        {"0xC2 cut short shows U+FFFD where the next character lands", QByteArray("ab\xc2\r" "x\xc2\xc2\x85" "y"),
            QString::fromUtf8("\xef\xbf\xbdx\xef\xbf\xbd\ny"), {}},
        {"U+00A0 to U+00BF stay characters", QByteArray("\xc2\xa9\x1b[b|\xc2\xa0\xc2\xbf"), QString::fromUtf8("\xc2\xa9\xc2\xa9|\xc2\xa0\xc2\xbf"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The uncut run is the baseline: it alone is compared with the table, and the cut runs are
        // compared with it. A wrong expectation is therefore reported once and not again at every
        // cut.
        const Outcome whole = run({c.bytes});
        EXPECT_EQ(whole.screen, c.screen);
        EXPECT_EQ(whole.replies, c.replies);
        // Both halves are non-empty, so n bytes give n - 1 splits; the 5004-byte parameter case
        // alone makes 5003 runs.
        for (qsizetype cut = 1; cut < c.bytes.size(); ++cut) {
            const Outcome split = run({c.bytes.first(cut), c.bytes.sliced(cut)});
            ASSERT_EQ(split.screen, whole.screen) << "split at " << cut;
            ASSERT_EQ(split.replies, whole.replies) << "split at " << cut;
            // The column is compared too, since a cursor move that prints nothing would not show
            // in the text.
            ASSERT_EQ(split.cursorColumn, whole.cursorColumn) << "split at " << cut;
        }
        std::vector<QByteArray> singles;
        // The count-and-character form makes a one-byte array even for a NUL.
        for (char b : c.bytes) singles.emplace_back(1, b);
        EXPECT_EQ(run(singles).screen, whole.screen);
    }
}

// libvterm prints U+0080 to U+009F with a width of -1: 128 of them walked
// the cursor to column -128, where a tab stop was then written before
// libvterm's own buffer.
TEST(HostileOutput, C1CodePointsNeverTakeTheCursorOffTheScreen)
{
    TerminalEngine first(5, 20, 100);
    // At column 0 a width of -1 would show at once as a negative column.
    first.write("\xc2\x80");
    EXPECT_EQ(first.cursor().column, 0);
    EXPECT_EQ(first.cursor().line, 0);

    QByteArray many;
    for (int i = 0; i < 128; ++i) many += "\xc2\x81";
    for (const QByteArray& tail : {QByteArray("\x1bH"), QByteArray("\xc2\x88")}) { // HTS, 7-bit and C1
        // The tail sets a tab stop wherever the 128 controls left the cursor. Then 3g clears all
        // stops, 5G moves to index 4 and a single stop is set there. After the carriage return the
        // tab must land on index 4, so "x" follows four blanks and the cursor ends at 5.
        Outcome out = run({many + tail + "\r\x1b[3g\x1b[5G\x1bH\r\tx"});
        EXPECT_EQ(out.screen, "    x");
        EXPECT_EQ(out.cursorColumn, 5);
    }
}

// A valid answer starts with 1$r, where the unknown request in the table above gets 0$r, and ends
// with the setting's own letters. The value between them is not checked.
TEST(HostileOutput, KnownStatusRequestsStillReachTheEngine)
{
    for (const QByteArray& setting : {QByteArray("m"), QByteArray("r"), QByteArray(" q"), QByteArray("\"q")}) {
        const Outcome out = run({"\x1bP$q" + setting + "\x1b\\"});
        EXPECT_TRUE(out.replies.startsWith("\x1bP1$r")) << out.replies.toStdString();
        EXPECT_TRUE(out.replies.endsWith(setting + "\x1b\\")) << out.replies.toStdString();
    }
}

TEST(HostileOutput, OscHandlerSeesAStringStartedAfterAControl)
{
    TerminalEngine engine(5, 20, 100);
    QByteArray payload;
    // The view does not own its bytes, so a copy is kept for the checks after write returns.
    engine.setOscHandler(7777, [&](QByteArrayView p) { payload = p.toByteArray(); });
    // Controls sit in three places: between ESC and ], inside the payload, and between ESC and the
    // closing backslash. The payload must lose its NUL, and "after" on the screen shows that the
    // string really ended.
    engine.write(bytes("\x1b\x01]7777;h\x00i\x1b\x00\\after"));
    EXPECT_EQ(payload, "hi");
    EXPECT_EQ(engine.screenText(), "after");
}

TEST(HostileOutput, WideCharacterCutByANarrowerScreenIsBlankedWhenItComesBack)
{
    TerminalEngine engine(2, 78, 100);
    const QString wide(39, QChar(0x4e2d)); // 78 cells, the last one starting at column 76
    for (int i = 0; i < 10; ++i) engine.write(wide.toUtf8() + "\r\n");
    ASSERT_GT(engine.scrollbackCount(), 0);
    // At 39 columns the last index is 38, and the twentieth wide character starts there, so its
    // right half no longer fits.
    engine.resize(24, 39);
    // Three narrow letters cover the first wide character and half of the second, leaving a lone
    // half to be handled.
    engine.write("\x1b[Hend");
    for (int index = 0; index < engine.lineCount(); ++index) {
        TerminalLine line;
        engine.readLine(index, line);
        for (size_t col = 0; col < line.cells.size(); ++col) {
            if (line.cells[col].width == 2) {
                // A cell of width 2 must have its continuation cell beside it in the same line.
                // This has to be an ASSERT, because the next line reads that neighbour.
                ASSERT_LT(col + 1, line.cells.size());
                EXPECT_EQ(line.cells[col + 1].ch, TerminalCell::continuation);
            }
        }
    }
    engine.resize(2, 78);
    engine.resize(24, 39);
}

TEST(HostileOutput, ResizesThatLibvtermCannotMakeSafelyAreMadeSafe)
{
    { // a scroll region below the new bottom
        TerminalEngine engine(24, 80, 100);
        // The region, rows 20 to 24, and the cursor both lie wholly below the ten rows that
        // remain.
        engine.write("\x1b[20;24r\x1b[24;1H");
        engine.resize(10, 80);
        for (int i = 0; i < 30; ++i) engine.write("line\n");
        engine.write("\x1b[Mtail");
        EXPECT_GE(engine.cursor().line, 0);
        EXPECT_LT(engine.cursor().line, 10);
    }
    { // left and right margins past the new edge
        TerminalEngine engine(24, 80, 100);
        // Mode 69 has to come first: it makes "s" with parameters set the left and right margins.
        // The cursor then stands between margins 60 and 70, all beyond the new width of 40.
        engine.write("\x1b[?69h\x1b[60;70s\x1b[65G");
        engine.resize(24, 40);
        // Inserting and deleting cells and lines are operations that work within the margins, so
        // stale ones would matter here.
        engine.write("\x1b[5@text\x1b[3P\x1b[2L");
        EXPECT_LT(engine.cursor().column, 40);
    }
    { // the cursor above lines that go into the scrollback
        TerminalEngine engine(24, 80, 100);
        for (int i = 0; i < 24; ++i) engine.write("filled\r\n");
        engine.write("\x1b[Htop");
        engine.resize(14, 80);
        EXPECT_EQ(engine.cursor().line, 0);
        engine.write("after");
        EXPECT_TRUE(engine.screenText().contains("after"));
    }
    { // a cursor saved on a larger screen and restored on a smaller one
        for (const char* restore : {"\x1b" "8", "\x1b[u", "\x1b[?1049h\x1b[?1049l"}) {
            // A new engine for each way of restoring keeps one from changing the cursor saved for
            // the next.
            TerminalEngine engine(24, 80, 100);
            engine.write(QByteArray("\x1b[20;70H\x1b" "7\x1b[s"));
            engine.resize(5, 10);
            engine.write(QByteArray(restore) + "x");
            EXPECT_LT(engine.cursor().line, 5) << restore;
            EXPECT_LT(engine.cursor().column, 10) << restore;
        }
    }
    { // never narrower than two columns
        TerminalEngine engine(5, 1, 100);
        // The constructor and resize must both raise the width to two, the cells one wide
        // character needs.
        EXPECT_EQ(engine.columns(), 2);
        engine.resize(5, 0);
        EXPECT_EQ(engine.columns(), TerminalEngine::minimumColumns);
        engine.write("\xe4\xb8\xad\xe4\xb8\xad");
    }
}

TEST(HostileOutput, ANarrowViewKeepsTwoColumnsAndReportsThem)
{
    test::RecordingDelegate delegate;
    TerminalView view(nullptr, QSize(400, 200));
    view.setDelegate(&delegate);
    view.show();
    view.resize(1, 1);
    EXPECT_EQ(view.columns(), TerminalEngine::minimumColumns);
    // The delegate must be told the raised width, not the one that a single pixel would give.
    EXPECT_EQ(delegate.size.first, TerminalEngine::minimumColumns);
    view.feed("\xe4\xb8\xad\xf0\x9f\x98\x80x");
    view.processPendingOutput();
    // Grabbing renders the widget, so the paint code runs at this size as well.
    view.grab();
}

TEST(HostileOutput, BackwardSearchNeverMatchesPastTheLineEnd)
{
    TerminalEngine engine(3, 10, 10);
    engine.write("abc");
    const QString nul(QChar(0));
    // The search starts at the last cell of the 3 by 10 screen and runs backward over cells never
    // written. Those must not count as U+0000 characters.
    EXPECT_FALSE(TerminalSearch::find(engine, nul, {2, 9}, true, Qt::CaseSensitive));
    const auto match = TerminalSearch::find(engine, "c", {2, 9}, true, Qt::CaseSensitive);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->first.column, 2);
}

// A server writing 1 MiB of random bytes, weighted towards escape sequences
// and wide characters, while the view is resized at random (narrower than a
// cell included), searched and selected.
TEST(HostileOutput, ARealViewSurvivesRandomBytesBetweenRandomResizes)
{
    // The fixed seed makes a failure repeatable. Adding or removing a call to below changes
    // everything drawn after it.
    std::mt19937 random(20261216);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::vector<QByteArray> pieces = {"\x1b", "\x1b[", ";", "\x1b]", "\x1bP", "\x07", "\x1b\\", "\r\n", "\xe4\xb8\xad",
        "\xf0\x9f\x98\x80", "\xcc\x81", "b", "r", "\x1b[?1049h", "\x1b[?69h", "\x00", "\x18", "9", "\x1b#8", "\t"};
    test::RecordingDelegate delegate;
    TerminalView view(nullptr, QSize(640, 384));
    view.setDelegate(&delegate);
    view.show();
    qsizetype written = 0;
    int round = 0;
    while (written < 1024 * 1024) {
        QByteArray chunk;
        const int size = 1 + below(4096);
        while (chunk.size() < size) {
            // About one addition in three is a whole piece. A chunk can pass its size by up to
            // seven bytes, when an eight-byte piece is added one byte short of it.
            if (below(3) == 0)
                chunk += pieces[static_cast<size_t>(below(static_cast<int>(pieces.size())))];
            else
                chunk += static_cast<char>(below(256));
        }
        view.feed(chunk);
        // Processing here means the bytes are handled at the current size, before any resize
        // below.
        view.processPendingOutput();
        written += chunk.size();
        if (below(4) == 0) {
            view.resize(1 + below(900), 1 + below(500));
            // The size last reported to the delegate must match the view's, whether or not this
            // resize changed the grid.
            ASSERT_EQ(delegate.size, std::make_pair(view.columns(), view.rows()));
        }
        if (++round % 32 == 0) {
            view.grab();
            // The results are ignored: searching and selecting only have to cope with whatever the
            // random bytes left behind.
            TerminalSearch::find(view.engine(), QString::fromUtf8("\xe4\xb8\xad"), {0, 0}, below(2) == 0, Qt::CaseInsensitive);
            view.selectAll();
            view.selectedText();
        }
    }
    EXPECT_GE(view.columns(), TerminalEngine::minimumColumns);
    EXPECT_GE(view.engine().cursor().line, 0);
    EXPECT_LT(view.engine().cursor().line, view.rows());
}
