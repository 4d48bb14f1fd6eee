// The screen under the engine: scrolling regions, margins, resizes with a
// scrollback and the alternate screen, each checked through what the engine
// shows afterwards. Several cases run after the screen's ring has wrapped, so
// rows are found through the ring's moving top.

#include "Terminal/TerminalEngine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vorel;

namespace {

QString lineText(const TerminalEngine& e, int index)
{
    return e.textBetween({0, index}, {e.columns() - 1, index});
}

// Every line of the current buffer, scrollback first, joined by '|'.
QString allLines(const TerminalEngine& e)
{
    QStringList lines;
    for (int i = 0; i < e.lineCount(); ++i) lines << lineText(e, i);
    return lines.join(QLatin1Char('|'));
}

QString screenLines(const TerminalEngine& e)
{
    QStringList lines;
    for (int row = 0; row < e.rows(); ++row) lines << lineText(e, e.scrollbackCount() + row);
    return lines.join(QLatin1Char('|'));
}

// Lines "a" to "e" on a five-row screen, the cursor at the end of "e".
QByteArray fiveLines()
{
    return "a\r\nb\r\nc\r\nd\r\ne";
}

} // namespace

TEST(TerminalScreen, RegionsScrollOnlyTheirRowsAndOnlyATopRegionFeedsTheScrollback)
{
    struct Case {
        const char* name;
        QByteArray afterFill; // sent after the five lines
        const char* screen;
        int scrollback;
    };
    const Case cases[] = {
        {"line feeds at the bottom of a middle region", "\x1b[2;4r\x1b[4;1H\n\nX", "a|d||X|e", 0},
        {"region at the top sends its lines to the scrollback", "\x1b[1;3r\x1b[3;1H\nX", "b|c|X|d|e", 1},
        {"scroll up (SU) inside a region", "\x1b[2;4r\x1b[2S", "a|d|||e", 0},
        {"scroll down (SD) inside a region", "\x1b[2;4r\x1b[T", "a||b|c|e", 0},
        {"reverse index at the region's top", "\x1b[2;4r\x1b[2;1H\x1bMY", "a|Y|b|c|e", 0},
        {"a count past the region's height clears it", "\x1b[2;4r\x1b[9S", "a||||e", 0},
        {"insert line (IL) pushes rows down to the region's bottom", "\x1b[2;4r\x1b[3;1H\x1b[L", "a|b||c|e", 0},
        {"delete line (DL) pulls rows up inside the region", "\x1b[2;4r\x1b[2;1H\x1b[2M", "a|d|||e", 0},
        {"full screen reverse index drops the bottom line", "\x1b[1;1H\x1bM", "|a|b|c|d", 0},
    };
    for (const Case& c : cases) {
        // Once on a fresh screen and once after the ring has turned.
        for (const QByteArray& before : {QByteArray(), QByteArray("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n\x1b[2J\x1b[H")}) {
            TerminalEngine e(5, 10, 100);
            e.write(before);
            const int history = e.scrollbackCount();
            e.write(fiveLines() + c.afterFill);
            EXPECT_EQ(screenLines(e), QString::fromLatin1(c.screen)) << c.name;
            EXPECT_EQ(e.scrollbackCount() - history, c.scrollback) << c.name;
        }
    }
}

TEST(TerminalScreen, ScrolledLinesKeepTheirCellsColoursAndCombiningMarks)
{
    TerminalEngine e(3, 10, 100);
    // A coloured word, a wide character, a combining acute accent.
    e.write("\x1b[31mred\x1b[0m \xe4\xb8\xad e\xcc\x81\r\n2\r\n3\r\n4\r\n5");
    ASSERT_EQ(e.scrollbackCount(), 2);
    TerminalLine line;
    e.readLine(0, line);
    ASSERT_EQ(line.cells.size(), 8u);
    EXPECT_EQ(line.cells[0].fg, TerminalColor::indexed(1));
    EXPECT_EQ(line.cells[3].fg.kind, TerminalColor::Kind::defaultColor);
    EXPECT_EQ(line.cells[4].width, 2);
    EXPECT_EQ(line.cells[5].ch, TerminalCell::continuation);
    ASSERT_NE(line.combiningAt(7), nullptr);
    EXPECT_EQ(*line.combiningAt(7), std::u32string(1, U'\u0301'));
    EXPECT_EQ(lineText(e, 0), QString::fromUtf8("red \xe4\xb8\xad e\xcc\x81"));
    // Trailing blanks are not kept.
    e.readLine(1, line);
    EXPECT_EQ(line.cells.size(), 1u);
}

TEST(TerminalScreen, MarginsScrollOnlyTheColumnsBetweenThem)
{
    struct Case {
        const char* name;
        QByteArray sequence;
        const char* screen;
    };
    // Each row holds "0123456789"; margins at columns 3 to 6 (1-based).
    const Case cases[] = {
        {"scroll up between margins", "\x1b[?69h\x1b[3;6s\x1b[S", "01cdef6789|01CDEF6789|0123456789|01    6789"},
        {"scroll down between margins", "\x1b[?69h\x1b[3;6s\x1b[T", "01    6789|0123456789|01cdef6789|01CDEF6789"},
        {"insert characters stop at the right margin", "\x1b[?69h\x1b[3;6s\x1b[2;4H\x1b[2@", "0123456789|01c  d6789|01CDEF6789|0123456789"},
        {"delete characters pull from the right margin", "\x1b[?69h\x1b[3;6s\x1b[2;4H\x1b[P", "0123456789|01cef 6789|01CDEF6789|0123456789"},
        {"insert characters without margins", "\x1b[2;2H\x1b[3@", "0123456789|0   1cdef6|01CDEF6789|0123456789"},
        {"delete characters without margins", "\x1b[3;1H\x1b[4P", "0123456789|01cdef6789|EF6789|0123456789"},
    };
    for (const Case& c : cases) {
        TerminalEngine e(4, 10, 100);
        e.write("0123456789\r\n01cdef6789\r\n01CDEF6789\r\n0123456789");
        e.write(c.sequence);
        EXPECT_EQ(screenLines(e), QString::fromLatin1(c.screen)) << c.name;
        EXPECT_EQ(e.scrollbackCount(), 0) << c.name;
    }
}

TEST(TerminalScreen, CharactersMovedSidewaysTakeTheirCombiningMarksAndBreakCutWideOnes)
{
    TerminalEngine e(2, 10, 100);
    // "e" with an acute accent at column 2, a wide character at columns 4-5.
    e.write("abe\xcc\x81x\xe4\xb8\xadyz\x1b[1;1H\x1b[2@");
    EXPECT_EQ(lineText(e, 0), QString::fromUtf8("  abe\xcc\x81x\xe4\xb8\xadyz"));
    e.write("\x1b[1;1H\x1b[3P");
    EXPECT_EQ(lineText(e, 0), QString::fromUtf8("be\xcc\x81x\xe4\xb8\xadyz"));
    // Deleting the left half of the wide character leaves nothing of it.
    e.write("\x1b[1;4H\x1b[P");
    EXPECT_EQ(lineText(e, 0), QString::fromUtf8("be\xcc\x81xyz"));
    TerminalLine line;
    // Overwriting the right half leaves a narrow left half.
    e.write("\x1b[2;1H\xe4\xb8\xad\x1b[2;2Hq");
    e.readLine(1, line);
    EXPECT_EQ(line.cells[0].width, 1);
    EXPECT_EQ(line.cells[1].ch, U'q');
}

TEST(TerminalScreen, ResizingMovesLinesBetweenScreenAndScrollbackAndKeepsAbsoluteRows)
{
    TerminalEngine e(5, 10, 100);
    for (int i = 1; i <= 9; ++i) e.write(QByteArray("L") + QByteArray::number(i) + (i < 9 ? "\r\n" : ""));
    ASSERT_EQ(e.scrollbackCount(), 4);
    const std::int64_t rowOfL3 = e.linesDropped() + 2;
    const QString all = allLines(e);

    e.resize(3, 10); // two lines go up into the scrollback; the cursor follows its line
    EXPECT_EQ(screenLines(e), QStringLiteral("L7|L8|L9"));
    EXPECT_EQ(e.scrollbackCount(), 6);
    EXPECT_EQ(e.cursor().line, 2);
    EXPECT_EQ(allLines(e), all);

    e.resize(8, 10); // five lines come back from the scrollback
    EXPECT_EQ(screenLines(e), QStringLiteral("L2|L3|L4|L5|L6|L7|L8|L9"));
    EXPECT_EQ(e.scrollbackCount(), 1);
    EXPECT_EQ(e.cursor().line, 7);
    EXPECT_EQ(allLines(e), all);
    ASSERT_TRUE(e.lineAtAbsoluteRow(rowOfL3).has_value());
    EXPECT_EQ(e.lineAtAbsoluteRow(rowOfL3)->cells.size(), 2u);
    EXPECT_EQ(e.lineAtAbsoluteRow(rowOfL3)->cells[1].ch, U'3');

    // Output continues where the cursor is.
    e.write("\r\nL10");
    EXPECT_EQ(screenLines(e), QStringLiteral("L3|L4|L5|L6|L7|L8|L9|L10"));
}

TEST(TerminalScreen, ShrinkingDropsEmptyRowsBelowTheCursorFirst)
{
    TerminalEngine e(6, 10, 100);
    e.write("a\r\nb\r\nc"); // rows 3 to 5 are empty
    e.resize(4, 10);
    EXPECT_EQ(screenLines(e), QStringLiteral("a|b|c|"));
    EXPECT_EQ(e.scrollbackCount(), 0);
    e.resize(2, 10);
    EXPECT_EQ(screenLines(e), QStringLiteral("b|c"));
    EXPECT_EQ(e.scrollbackCount(), 1);
    EXPECT_EQ(e.cursor().line, 1);
}

TEST(TerminalScreen, NarrowingCutsRowsAndWideningDoesNotBringCellsBack)
{
    TerminalEngine e(3, 10, 100);
    e.write("0123456789\r\nab\xe4\xb8\xad");
    e.resize(3, 3); // the wide character at columns 2-3 is cut in half
    EXPECT_EQ(screenLines(e), QStringLiteral("012|ab|"));
    e.resize(3, 10);
    EXPECT_EQ(screenLines(e), QStringLiteral("012|ab|"));
    e.write("\x1b[1;5Hx");
    EXPECT_EQ(lineText(e, 0), QStringLiteral("012 x"));
}

TEST(TerminalScreen, AlternateScreenKeepsThePrimaryScreenItsCursorAndItsScrollback)
{
    TerminalEngine e(4, 10, 100);
    e.write("1\r\n2\r\n3\r\n4\r\n5\r\nprompt$ ");
    const QString primary = allLines(e);
    const TerminalEngine::TextPosition cursor = e.cursor();
    e.scrollUp(1);

    e.write("\x1b[?1049h");
    EXPECT_TRUE(e.alternateScreen());
    EXPECT_TRUE(e.atBottom());
    EXPECT_EQ(e.scrollbackCount(), 0);
    EXPECT_EQ(screenLines(e), QStringLiteral("|||"));
    // A full-screen program scrolls a lot; none of it reaches the scrollback.
    for (int i = 0; i < 20; ++i) e.write("x" + QByteArray::number(i) + "\r\n");
    EXPECT_EQ(e.scrollbackCount(), 0);
    EXPECT_EQ(screenLines(e), QStringLiteral("x17|x18|x19|"));
    e.resize(6, 12); // resized while the program runs: nothing pops back into it
    EXPECT_EQ(screenLines(e), QStringLiteral("x17|x18|x19|||"));

    e.write("\x1b[?1049l");
    EXPECT_FALSE(e.alternateScreen());
    EXPECT_EQ(e.cursor().line, cursor.line);
    EXPECT_EQ(e.cursor().column, cursor.column);
    EXPECT_EQ(allLines(e), primary + QStringLiteral("||"));
    e.write("ls");
    EXPECT_EQ(lineText(e, e.scrollbackCount() + cursor.line), QStringLiteral("prompt$ ls"));
}

TEST(TerminalScreen, ScrollbackHoldsEveryLineInOrderAcrossManyTurnsOfTheRing)
{
    TerminalEngine e(7, 12, 40);
    QByteArray out;
    for (int i = 0; i < 500; ++i) out += "line " + QByteArray::number(i) + "\r\n";
    // In uneven pieces, so scrolls happen at every point of the ring.
    for (qsizetype at = 0; at < out.size(); at += 37) e.write(QByteArrayView(out).sliced(at, std::min<qsizetype>(37, out.size() - at)));
    EXPECT_EQ(e.scrollbackCount(), 40);
    EXPECT_EQ(e.linesDropped(), 500 + 1 - 7 - 40);
    for (int i = 0; i < e.lineCount() - 1; ++i)
        ASSERT_EQ(lineText(e, i), QStringLiteral("line %1").arg(500 - 46 + i)) << i;
    EXPECT_EQ(lineText(e, e.lineCount() - 1), QString());
}

TEST(TerminalScreen, DamageNamesTheChangedRowsUntilTakenAndScrollsRedrawEverything)
{
    TerminalEngine e(5, 10, 100);
    e.write("a\r\nb");
    (void)e.takeDamage();
    e.write("\x1b[3;1Hc");
    TerminalScreen::Damage d = e.takeDamage();
    EXPECT_FALSE(d.scrolled);
    EXPECT_EQ(d.first, 1); // the cursor left row 2 (index 1) for row 3
    EXPECT_EQ(d.last, 3);
    EXPECT_TRUE(e.takeDamage().empty());
    e.write("\x1b[5;1H\n");
    EXPECT_TRUE(e.takeDamage().scrolled);
    e.scrollUp(1);
    EXPECT_TRUE(e.takeDamage().scrolled);
}

TEST(TerminalScreen, ErasedAndScrolledInCellsTakeThePensBackgroundAndDefaultErasesLeaveNothingBehind)
{
    // Rows keep only the cells written since they were last cleared; an
    // erase in a colour must still colour every cell it covers.
    TerminalEngine e(3, 8, 100);
    e.write("ab\x1b[44m\x1b[K"); // erase to the end of the row in blue
    TerminalLine line;
    e.readLine(0, line);
    ASSERT_EQ(line.cells.size(), 8u);
    EXPECT_EQ(line.cells[1].bg.kind, TerminalColor::Kind::defaultColor);
    for (size_t col = 2; col < 8; ++col) EXPECT_EQ(line.cells[col].bg, TerminalColor::indexed(4)) << col;

    e.write("\r\n\r\n\r\n"); // scrolled in while the pen is blue
    e.readLine(e.scrollbackCount() + 2, line);
    ASSERT_EQ(line.cells.size(), 8u);
    EXPECT_EQ(line.cells[0].bg, TerminalColor::indexed(4));
    // The blue row went to the scrollback whole.
    e.readLine(0, line);
    EXPECT_EQ(line.cells.size(), 8u);

    // An erase in the default colours leaves the row as short as its text.
    e.write("\x1b[0m\x1b[3;1Hxyz\x1b[3;3H\x1b[K");
    e.readLine(e.scrollbackCount() + 2, line);
    ASSERT_EQ(line.cells.size(), 2u);
    EXPECT_EQ(line.cells[1].ch, U'y');
    // Written again further right, the cells between are blank.
    e.write("\x1b[3;6Hq");
    EXPECT_EQ(e.textBetween({0, e.scrollbackCount() + 2}, {7, e.scrollbackCount() + 2}), QStringLiteral("xy   q"));
}

TEST(TerminalScreen, ScrollbackKeepsLongLinesInOrderAcrossItsStorageThroughResizesAndLimits)
{
    // Lines of 300 cells: a few hundred of them fill several of the
    // scrollback's storage blocks.
    constexpr int columns = 300;
    auto lineOf = [](int i) {
        QByteArray text = "line " + QByteArray::number(i) + ' ';
        return text + QByteArray(columns - text.size(), static_cast<char>('a' + i % 26));
    };
    TerminalEngine e(4, columns, 1000);
    for (int i = 0; i < 600; ++i) e.write(lineOf(i) + "\r\n"); // a full row, then the cursor wraps to the next
    const int history = e.scrollbackCount();
    ASSERT_EQ(history, 600 + 1 - 4); // the empty line after the last one is on the screen
    for (int i : {0, 54, 55, 56, 300, history - 1}) ASSERT_EQ(lineText(e, i), QString::fromLatin1(lineOf(i))) << i;

    e.resize(40, columns); // 36 lines come back from the newest end
    EXPECT_EQ(e.scrollbackCount(), history - 36);
    for (int i = 0; i < e.lineCount() - 1; ++i) ASSERT_EQ(lineText(e, i), QString::fromLatin1(lineOf(i))) << i;

    for (int i = 600; i < 700; ++i) e.write(lineOf(i) + "\r\n");
    e.setScrollbackLimit(50);
    EXPECT_EQ(e.scrollbackCount(), 50);
    const std::int64_t first = e.linesDropped();
    for (int i = 0; i < e.lineCount() - 1; ++i)
        ASSERT_EQ(lineText(e, i), QString::fromLatin1(lineOf(static_cast<int>(first) + i))) << i;
    EXPECT_LT(e.scrollbackBytes(), 1024u * 1024); // the emptied blocks went

    // Storage freed by dropped lines is used again without touching the lines held.
    for (int i = 700; i < 900; ++i) e.write(lineOf(i) + "\r\n");
    EXPECT_EQ(e.scrollbackCount(), 50);
    const std::int64_t oldest = e.linesDropped();
    for (int i = 0; i < e.lineCount() - 1; ++i)
        ASSERT_EQ(lineText(e, i), QString::fromLatin1(lineOf(static_cast<int>(oldest) + i))) << i;
}

// Rows are cleared lazily: a fresh row stores no cells, a cleared one none or
// fewer than the screen is wide. Every rectangle operation must treat the
// cells a row does not store as the blanks they stand for. Each operation
// runs on two screens showing the same text, one whose empty rows store
// nothing (fresh, or erased) and one whose rows all store every blank cell,
// inside every frame (margins, region, both, none) and pen (default, blue
// background); both screens must end alike, cell for cell.
TEST(TerminalScreen, LazilyClearedRowsActExactlyAsRowsOfBlankCells)
{
    constexpr int rows = 6;
    constexpr int columns = 10;
    // Row 1 fresh, 2 full, 3 short, 4 full, 5 erased, 6 short.
    const QByteArray text = "\x1b[2;1Habcdefghij\x1b[3;1HAB\x1b[4;1H0123456789\x1b[6;1Hxyz";
    QByteArray everyCell = "\x1b[H";
    for (int row = 1; row <= rows; ++row) everyCell += "\x1b[" + QByteArray::number(row) + ";1H" + QByteArray(columns, '#');
    everyCell += "\x1b[?2J"; // a selective erase blanks every cell and keeps it stored
    const QByteArray lazy = "\x1b[5;1Hzzzzz\x1b[2K"; // row 5 erased back to storing nothing

    const char* frames[] = {"", "\x1b[?69h\x1b[3;8s", "\x1b[2;5r", "\x1b[?69h\x1b[3;8s\x1b[2;5r"};
    const char* pens[] = {"", "\x1b[44m"};
    struct Operation {
        const char* name;
        const char* sequence;
    };
    const Operation operations[] = {
        {"scroll up", "\x1b[S"},
        {"scroll up three", "\x1b[3S"},
        {"scroll down", "\x1b[T"},
        {"scroll down three", "\x1b[3T"},
        {"index at the bottom", "\x1b[5;4H\n\n\n"},
        {"reverse index at the top", "\x1b[2;4H\x1bM\x1bM"},
        {"insert lines", "\x1b[3;4H\x1b[2L"},
        {"delete lines", "\x1b[2;4H\x1b[2M"},
        {"insert characters", "\x1b[5;4H\x1b[3@\x1b[1;4H\x1b[2@"},
        {"delete characters", "\x1b[5;4H\x1b[3P\x1b[1;4H\x1b[2P"},
        {"scroll left", "\x1b[2 @"},
        {"scroll right", "\x1b[2 A"},
        {"erase characters", "\x1b[1;4H\x1b[3X\x1b[5;2H\x1b[5X"},
        {"erase to the end of rows", "\x1b[1;4H\x1b[K\x1b[5;4H\x1b[K"},
        {"erase to the start of rows", "\x1b[1;4H\x1b[1K\x1b[5;4H\x1b[1K"},
        {"erase below", "\x1b[3;4H\x1b[J"},
        {"erase above", "\x1b[3;4H\x1b[1J"},
        {"selective erase", "\x1b[3;4H\x1b[?J\x1b[1;2H\x1b[?1K"},
        {"text written past the stored cells", "\x1b[1;6Hq\x1b[5;9Hr"},
    };
    for (const Operation& operation : operations) {
        for (const char* frame : frames) {
            for (const char* pen : pens) {
                SCOPED_TRACE(std::string(operation.name) + " in frame " + QByteArray(frame).toPercentEncoding().toStdString()
                    + " with pen " + QByteArray(pen).toPercentEncoding().toStdString());
                TerminalEngine stored(rows, columns, 100);
                TerminalEngine unstored(rows, columns, 100);
                stored.write(everyCell + text);
                unstored.write(lazy + text);
                ASSERT_EQ(screenLines(stored), screenLines(unstored));
                const QByteArray sequence = QByteArray(frame) + pen + operation.sequence;
                stored.write(sequence);
                unstored.write(sequence);
                ASSERT_EQ(stored.scrollbackCount(), unstored.scrollbackCount());
                for (int index = 0; index < stored.lineCount(); ++index) {
                    TerminalLine a, b;
                    stored.readLine(index, a);
                    unstored.readLine(index, b);
                    EXPECT_EQ(lineText(stored, index), lineText(unstored, index)) << "line " << index;
                    EXPECT_TRUE(a.cells == b.cells && a.combining == b.combining) << "cells of line " << index;
                }
            }
        }
    }
}
