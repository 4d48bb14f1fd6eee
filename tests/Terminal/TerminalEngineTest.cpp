#include "Terminal/TerminalEngine.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vorel;

namespace {

struct Sent {
    QByteArray bytes;
    SendOrigin origin;
};

// An engine with its sends and OSC payloads recorded.
struct Recorder {
    explicit Recorder(int rows = 5, int cols = 20, int scrollback = 100)
        : engine(rows, cols, scrollback)
    {
        engine.setSendFunction([this](const QByteArray& b, SendOrigin o) { sent.push_back({b, o}); });
    }
    QByteArray allSent() const
    {
        QByteArray all;
        for (const auto& s : sent) all += s.bytes;
        return all;
    }
    TerminalEngine engine;
    std::vector<Sent> sent;
};

void feedSplit(TerminalEngine& engine, const QByteArray& data, std::vector<qsizetype> cuts)
{
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        engine.write(QByteArrayView(data).sliced(from, cut - from));
        from = cut;
    }
    engine.write(QByteArrayView(data).sliced(from));
}

} // namespace

TEST(TerminalEngine, OscHandlersSeeWholePayloadsInStreamOrderAtEverySplit)
{
    // Text, a clipboard write, a prompt mark after a line feed, a title the
    // engine keeps for itself, a DCS query, more text: split at every byte
    // and every pair of bytes, the handlers see the same thing.
    const QByteArray stream = QByteArray("ab\x1b]52;c;aGVsbG8=\x07") + "cd\r\n" + "\x1b]133;A\x1b\\" + "\x1b]0;title\x07"
        + "\x1bP$qm\x1b\\" + "ef";
    for (qsizetype cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (qsizetype cut2 = cut1; cut2 <= stream.size(); cut2 += (cut1 % 7 == 0 ? 1 : 9)) {
            Recorder r;
            std::vector<std::pair<QString, QByteArray>> events;
            r.engine.setOscHandler(52, [&](QByteArrayView p) {
                events.push_back({QStringLiteral("52 at ") + QString::number(r.engine.cursor().column), p.toByteArray()});
            });
            r.engine.setOscHandler(133, [&](QByteArrayView p) {
                const auto c = r.engine.cursor();
                events.push_back({QStringLiteral("133 at %1,%2").arg(c.line).arg(c.column), p.toByteArray()});
            });
            feedSplit(r.engine, stream, {cut1, cut2});
            ASSERT_EQ(events.size(), 2u) << cut1 << " " << cut2;
            EXPECT_EQ(events[0].first, QStringLiteral("52 at 2"));
            EXPECT_EQ(events[0].second, QByteArray("c;aGVsbG8="));
            EXPECT_EQ(events[1].first, QStringLiteral("133 at 1,0"));
            EXPECT_EQ(events[1].second, QByteArray("A"));
            EXPECT_EQ(r.engine.screenText(), QStringLiteral("abcd\nef")) << cut1 << " " << cut2;
            // The DCS query reached libvterm whole and was answered as a reply.
            ASSERT_EQ(r.sent.size(), 1u) << cut1 << " " << cut2;
            EXPECT_EQ(r.sent[0].origin, SendOrigin::reply);
            EXPECT_TRUE(r.sent[0].bytes.startsWith("\x1bP1$r")) << r.sent[0].bytes.toStdString();
        }
    }
}

TEST(TerminalEngine, OversizedStringsAreDroppedWholeAndTheStreamResynchronises)
{
    Recorder r;
    std::vector<qsizetype> sizes;
    r.engine.setOscHandler(52, [&](QByteArrayView p) { sizes.push_back(p.size()); });
    const QByteArray atBound = "c;" + QByteArray(TerminalEngine::clipboardPayloadBound, 'A');
    const QByteArray tooLong = "c;" + QByteArray(TerminalEngine::controlStringCap, 'A');
    // Fed in 4 KiB pieces, like a pty.
    const QByteArray stream = "\x1b]52;" + atBound + "\x07" + "x" + "\x1b]52;" + tooLong + "\x1b\\" + "y" + "\x1b]52;c;Zm9v\x07" + "z";
    for (qsizetype at = 0; at < stream.size(); at += 4096) r.engine.write(QByteArrayView(stream).sliced(at, std::min<qsizetype>(4096, stream.size() - at)));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], atBound.size());
    EXPECT_EQ(sizes[1], 6);
    EXPECT_EQ(r.engine.screenText(), QStringLiteral("xyz"));
}

TEST(TerminalEngine, CancelledAndForeignStringsNeverPrint)
{
    // CAN cancels a string; SOS/PM/APC strings are swallowed; an ESC that
    // starts another sequence ends an unterminated string.
    Recorder r;
    int calls = 0;
    r.engine.setOscHandler(52, [&](QByteArrayView) { ++calls; });
    r.engine.write("\x1b]52;c;QUFB\x18" "a\x1b_apc payload\x1b\\" "b\x1b^pm\x07" "c\x1b]52;c;QUFB\x1b[1mD");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(r.engine.screenText(), QStringLiteral("abcD"));
}

TEST(TerminalEngine, ScrollbackKeepsAbsoluteRowsAcrossDrops)
{
    Recorder r(4, 10, 3);
    for (int i = 0; i < 10; ++i) r.engine.write(QByteArray::number(i) + "\r\n");
    // Lines 0..9 then the empty cursor line: 11 lines, 4 on screen, 3 kept.
    EXPECT_EQ(r.engine.scrollbackCount(), 3);
    EXPECT_EQ(r.engine.linesDropped(), 4);
    EXPECT_EQ(r.engine.displayOffset(), 3);
    EXPECT_FALSE(r.engine.lineAtAbsoluteRow(3).has_value());
    for (int row = 4; row <= 9; ++row) {
        const auto line = r.engine.lineAtAbsoluteRow(row);
        ASSERT_TRUE(line.has_value()) << row;
        ASSERT_FALSE(line->cells.empty());
        EXPECT_EQ(line->cells[0].ch, char32_t(U'0' + row));
    }
    EXPECT_TRUE(r.engine.lineAtAbsoluteRow(10).has_value()); // the cursor's empty line
    EXPECT_FALSE(r.engine.lineAtAbsoluteRow(11).has_value());

    // Scrolled back, the view keeps its lines while output pushes more.
    r.engine.scrollUp(2);
    EXPECT_EQ(r.engine.displayOffset(), 1);
    r.engine.write("x\r\n");
    EXPECT_EQ(r.engine.displayOffset(), 0);
    TerminalLine top;
    r.engine.readLine(r.engine.displayOffset(), top);
    EXPECT_EQ(top.cells[0].ch, U'5');
    r.engine.scrollUp(100);
    EXPECT_EQ(r.engine.displayOffset(), 0);
    EXPECT_DOUBLE_EQ(r.engine.scrollPosition(), 0.0);
    r.engine.scrollToBottom();
    EXPECT_DOUBLE_EQ(r.engine.scrollPosition(), 1.0);

    // A smaller limit drops the oldest and counts them.
    r.engine.setScrollbackLimit(1);
    EXPECT_EQ(r.engine.scrollbackCount(), 1);
    EXPECT_EQ(r.engine.linesDropped(), 7);
}

TEST(TerminalEngine, AlternateScreenAddsNoScrollback)
{
    Recorder r(4, 10, 100);
    r.engine.write("a\r\nb\r\nc\r\nd\r\ne\r\n");
    const int before = r.engine.scrollbackCount();
    ASSERT_EQ(before, 2);
    r.engine.write("\x1b[?1049h");
    EXPECT_TRUE(r.engine.alternateScreen());
    for (int i = 0; i < 50; ++i) r.engine.write("full screen\r\n");
    EXPECT_EQ(r.engine.scrollbackCount(), 0);
    EXPECT_FALSE(r.engine.canScroll());
    r.engine.write("\x1b[?1049l");
    EXPECT_FALSE(r.engine.alternateScreen());
    EXPECT_EQ(r.engine.scrollbackCount(), before);
    EXPECT_EQ(r.engine.screenText(), QStringLiteral("c\nd\ne"));
}

TEST(TerminalEngine, RepliesCarryTheReplyOriginAndKeysTheUserOrigin)
{
    Recorder r;
    r.engine.write("\x1b[6n");     // cursor position report
    r.engine.write("\x1b[c");      // device attributes
    r.engine.sendKey(VTERM_KEY_UP, VTERM_MOD_NONE);
    r.engine.paste("ls\n", SendOrigin::user);
    ASSERT_EQ(r.sent.size(), 4u);
    EXPECT_EQ(r.sent[0].bytes, QByteArray("\x1b[1;1R"));
    EXPECT_EQ(r.sent[0].origin, SendOrigin::reply);
    EXPECT_EQ(r.sent[1].origin, SendOrigin::reply);
    EXPECT_EQ(r.sent[2].bytes, QByteArray("\x1b[A"));
    EXPECT_EQ(r.sent[2].origin, SendOrigin::user);
    EXPECT_EQ(r.sent[3].bytes, QByteArray("ls\r"));
}

TEST(TerminalEngine, BracketedPasteWrapsTextAndCannotBeEndedFromInside)
{
    Recorder r;
    r.engine.write("\x1b[?2004h");
    r.engine.paste("echo a\r\necho b\x1b[201~rm x\n");
    EXPECT_EQ(r.allSent(), QByteArray("\x1b[200~echo a\recho b[201~rm x\r\x1b[201~"));
    for (const auto& s : r.sent) EXPECT_EQ(s.origin, SendOrigin::user);
}

TEST(TerminalEngine, BracketedPasteDropsEveryEscapeAndC1ControlButKeepsCharacters)
{
    struct Case {
        const char* pasted;
        const char* body; // what goes between the markers
    };
    const Case cases[] = {
        // the end marker nested in itself, which a one-pass removal rebuilds
        {"\x1b[20\x1b[201~1~touch x\n", "[20[201~1~touch x\r"},
        {"\x1b\x1b[201~[201~x", "[201~[201~x"},
        // the marker cut in two by the text around it
        {"a\x1b[2" "01~b", "a[201~b"},
        // CSI and ST as C1 code points (U+009B, U+009C)
        {"\xc2\x9b" "201~id\n", "201~id\r"},
        {"a\xc2\x80\xc2\x9fz", "az"},
        // continuation bytes 0x80-0x9F of ordinary characters stay: é € Ā ẞ
        {"\xc3\xa9 \xe2\x82\xac \xc4\x80 \xe1\xba\x9e", "\xc3\xa9 \xe2\x82\xac \xc4\x80 \xe1\xba\x9e"},
        // U+00A0 is not a control
        {"\xc2\xa0", "\xc2\xa0"},
    };
    for (const Case& c : cases) {
        Recorder r;
        r.engine.write("\x1b[?2004h");
        r.engine.paste(c.pasted);
        EXPECT_EQ(r.allSent(), QByteArray("\x1b[200~") + c.body + "\x1b[201~") << c.pasted;
    }
    // Two pastes that each hold half of a marker send no ESC between their markers.
    Recorder r;
    r.engine.write("\x1b[?2004h");
    r.engine.paste("x\x1b[20");
    r.engine.paste("1~y");
    EXPECT_EQ(r.allSent(), QByteArray("\x1b[200~x[20\x1b[201~\x1b[200~1~y\x1b[201~"));
}

TEST(TerminalEngine, CursorShapesAndBlinkFollowDecscusr)
{
    struct Case {
        const char* sequence;
        TerminalEngine::CursorShape shape;
        bool blink;
    };
    const Case cases[] = {
        {"\x1b[1 q", TerminalEngine::CursorShape::block, true},
        {"\x1b[2 q", TerminalEngine::CursorShape::block, false},
        {"\x1b[3 q", TerminalEngine::CursorShape::underline, true},
        {"\x1b[4 q", TerminalEngine::CursorShape::underline, false},
        {"\x1b[5 q", TerminalEngine::CursorShape::bar, true},
        {"\x1b[6 q", TerminalEngine::CursorShape::bar, false},
    };
    Recorder r;
    for (const Case& c : cases) {
        r.engine.write(c.sequence);
        EXPECT_EQ(r.engine.cursorShape(), c.shape) << c.sequence + 1;
        EXPECT_EQ(r.engine.cursorBlink(), c.blink) << c.sequence + 1;
    }
}

TEST(TerminalEngine, WideAndCombiningCharactersOccupyTheRightCells)
{
    Recorder r;
    // A wide CJK character, a combining acute accent on e, an emoji, then a.
    r.engine.write(QStringLiteral("\u65E5e\u0301\U0001F600a").toUtf8());
    TerminalLine line;
    r.engine.readLine(r.engine.displayOffset(), line);
    ASSERT_GE(line.cells.size(), 6u);
    EXPECT_EQ(line.cells[0].ch, U'\u65E5');
    EXPECT_EQ(line.cells[0].width, 2);
    EXPECT_EQ(line.cells[1].ch, TerminalCell::continuation);
    EXPECT_EQ(line.cells[2].ch, U'e');
    ASSERT_NE(line.combiningAt(2), nullptr);
    EXPECT_EQ(*line.combiningAt(2), std::u32string(U"\u0301"));
    EXPECT_EQ(line.cells[3].ch, U'\U0001F600');
    EXPECT_EQ(line.cells[3].width, 2);
    EXPECT_EQ(line.cells[5].ch, U'a');
    EXPECT_EQ(r.engine.cursor().column, 6);
    EXPECT_EQ(r.engine.screenText(), QStringLiteral("\u65E5e\u0301\U0001F600a"));
    // The same cells come back after a round trip through the scrollback.
    for (int i = 0; i < 5; ++i) r.engine.write("\r\n");
    r.engine.readLine(0, line);
    EXPECT_EQ(line.cells[0].width, 2);
    EXPECT_EQ(*line.combiningAt(2), std::u32string(U"\u0301"));
    EXPECT_EQ(r.engine.textBetween({0, 0}, {19, 0}), QStringLiteral("\u65E5e\u0301\U0001F600a"));
}

TEST(TerminalEngine, FocusReportsOnlyWhenAskedForAndAsReplies)
{
    Recorder r;
    r.engine.setFocused(true);
    EXPECT_TRUE(r.sent.empty());
    r.engine.write("\x1b[?1004h");
    r.engine.setFocused(false);
    r.engine.setFocused(true);
    ASSERT_EQ(r.sent.size(), 2u);
    EXPECT_EQ(r.sent[0].bytes, QByteArray("\x1b[O"));
    EXPECT_EQ(r.sent[1].bytes, QByteArray("\x1b[I"));
    EXPECT_EQ(r.sent[1].origin, SendOrigin::reply);
}

TEST(TerminalEngine, AStringCutShortByAnotherStringIsDroppedAtEverySplit)
{
    const QByteArray stream("a\x1b]52;c;QUFB\x1b]133;A\x07" "b");
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        Recorder r;
        int clipboard = 0;
        QByteArray prompt;
        r.engine.setOscHandler(52, [&](QByteArrayView) { ++clipboard; });
        r.engine.setOscHandler(133, [&](QByteArrayView p) { prompt += p.toByteArray(); });
        feedSplit(r.engine, stream, {cut});
        EXPECT_EQ(clipboard, 0) << cut;
        EXPECT_EQ(prompt, QByteArray("A")) << cut;
        EXPECT_EQ(r.engine.screenText(), QStringLiteral("ab")) << cut;
    }
}

TEST(TerminalEngine, MultiByteCharactersSurviveEverySplit)
{
    // Two-, three- and four-byte characters, then an escape sequence right after one.
    const QByteArray data = QByteArray("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91\x1b[1mX");
    for (qsizetype cut = 1; cut < data.size(); ++cut) {
        SCOPED_TRACE(cut);
        Recorder recorder;
        feedSplit(recorder.engine, data, {cut});
        const QString text = recorder.engine.screenText();
        EXPECT_TRUE(text.startsWith(QString::fromUtf8("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QChar(0xFFFD)));
        EXPECT_TRUE(text.contains(QLatin1Char('X')));
    }
}

namespace {

// A code point's UTF-8 form, surrogates included (libvterm's decoder turns
// those into U+FFFD, as it does any other malformed sequence).
void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

} // namespace

// Whatever width libvterm gives a code point, writing it leaves the cursor on
// the screen, and a tab stop set there is where a tab then goes. Each code
// point is written at the start of a row and followed by CAN, which ends any
// sequence or string it opened; the cursor is asked for (DSR) right after it
// and again after a tab to the stop set there, and the replies of a whole
// batch come back together. The batches are shared out among a few engines
// on their own threads.
TEST(TerminalEngine, EveryCodePointLeavesTheCursorOnTheScreenAndATabStopWhereItIs)
{
    constexpr int rows = 4;
    constexpr int columns = 20;
    constexpr char32_t lastCodePoint = 0x10ffff;
    constexpr char32_t batch = 8192;
    constexpr char32_t batches = (lastCodePoint + batch) / batch;

    // The first fault found in the batches from `first` on, every `step`th.
    auto check = [&](char32_t firstBatch, char32_t step) -> std::string {
        Recorder r(rows, columns, 10);
        QByteArray out;
        for (char32_t index = firstBatch; index < batches; index += step) {
            const char32_t first = index * batch;
            const char32_t end = std::min<char32_t>(first + batch, lastCodePoint + 1);
            auto at = [](char32_t cp) {
                std::ostringstream text;
                text << "U+" << std::hex << std::uppercase << std::uint32_t(cp);
                return text.str();
            };
            out = "\x1b" "c\x1b[3g"; // a full reset, and no tab stops at all
            for (char32_t cp = first; cp < end; ++cp) {
                out += '\r';
                appendUtf8(out, cp);
                out += "\x18\x1b[6n\x1bH\r\t\x1b[6n\x1b[3g";
            }
            r.sent.clear();
            r.engine.write(out);
            const auto cursor = r.engine.cursor();
            if (cursor.line < 0 || cursor.line >= rows || cursor.column < 0 || cursor.column >= columns)
                return "the cursor left the screen in " + at(first) + " to " + at(end - 1);
            // The reports, "ESC [ row ; column R", two for each code point.
            const QByteArray replies = r.allSent();
            qsizetype from = 0;
            auto nextReport = [&](int& row, int& column) {
                const qsizetype start = replies.indexOf("\x1b[", from);
                const qsizetype semicolon = replies.indexOf(';', start);
                const qsizetype stop = replies.indexOf('R', semicolon);
                if (start < 0 || semicolon < 0 || stop < 0) return false;
                row = replies.mid(start + 2, semicolon - start - 2).toInt();
                column = replies.mid(semicolon + 1, stop - semicolon - 1).toInt();
                from = stop + 1;
                return true;
            };
            for (char32_t cp = first; cp < end; ++cp) {
                int row = 0, column = 0, tabRow = 0, tabColumn = 0;
                if (!nextReport(row, column) || !nextReport(tabRow, tabColumn)) return "no cursor report for " + at(cp);
                if (row < 1 || row > rows || column < 1 || column > columns)
                    return at(cp) + " left the cursor at " + std::to_string(row) + ';' + std::to_string(column);
                // A tab from the first column goes to the stop set where the
                // cursor was, or to the last column when that was the first.
                if (tabColumn != (column == 1 ? columns : column))
                    return "after " + at(cp) + " at column " + std::to_string(column) + " a tab went to " + std::to_string(tabColumn);
            }
            if (replies.indexOf("\x1b[", from) >= 0) return "more replies than asked for in " + at(first) + " to " + at(end - 1);
        }
        return {};
    };
    const char32_t workers = std::clamp<char32_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::string> faults(workers);
    std::vector<std::thread> threads;
    for (char32_t worker = 0; worker < workers; ++worker)
        threads.emplace_back([&, worker] { faults[worker] = check(worker, workers); });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& fault : faults) EXPECT_EQ(fault, "");
}
