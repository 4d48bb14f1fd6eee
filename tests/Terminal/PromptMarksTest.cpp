#include "ViewFixture.h"

#include "Terminal/PromptMarks.h"
#include "Terminal/Views/PromptPulseView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {

// A view of exactly `rows` rows with `lines` numbered lines of output.
struct MarkedView {
    MarkedView(int rows, int scrollback)
    {
        view.show();
        view.resize(400, static_cast<int>(view.terminalFont().cellHeight() * rows) + 1);
        view.setScrollback(scrollback);
    }
    void print(int lines)
    {
        QByteArray out;
        for (int i = 0; i < lines; ++i) out += "out " + QByteArray::number(printed++) + "\r\n";
        view.feed(out);
        view.processPendingOutput();
    }
    bool record() { return marks.record(view.engine(), view.isAtBottom()); }
    PromptPulseView* pulse() { return view.findChild<PromptPulseView*>(); }
    std::int64_t topRow() { return marks.rows.linesTop(view.engine()) + view.engine().displayOffset(); }

    TerminalView view;
    PromptMarks marks;
    int printed = 0;
};

} // namespace

TEST(PromptMarks, TargetsThePreviousAndNextMarkFromTheTopRow)
{
    PromptMarks marks;
    marks.marks = {10, 50, 90};
    EXPECT_EQ(marks.target(60, PromptMarks::Direction::previous), 50);
    EXPECT_EQ(marks.target(60, PromptMarks::Direction::next), 90);
    EXPECT_EQ(marks.target(10, PromptMarks::Direction::previous), std::nullopt);
    EXPECT_EQ(marks.target(90, PromptMarks::Direction::next), std::nullopt);
}

TEST(PromptMarks, RecordsOnlyAtTheBottomOfTheNormalScreenAndOncePerRow)
{
    MarkedView v(10, 1000);
    v.print(30);
    EXPECT_TRUE(v.record());
    EXPECT_FALSE(v.record()); // two commands without output between them: one mark
    v.print(1);
    v.view.scrollUp(5);
    EXPECT_FALSE(v.record()); // scrolled back into history
    v.view.scrollDown(5);
    v.view.feed("\x1b[?1049h");
    EXPECT_FALSE(v.record()); // a full-screen program
    v.view.feed("\x1b[?1049l");
    EXPECT_TRUE(v.record());
    EXPECT_EQ(v.marks.marks, (std::vector<std::int64_t>{30, 31}));
}

TEST(PromptMarks, KeepsAtMostAThousandMarks)
{
    MarkedView v(10, 5000);
    for (int i = 0; i < 1001; ++i) {
        ASSERT_TRUE(v.record());
        v.print(1);
    }
    ASSERT_EQ(v.marks.marks.size(), 1000u);
    EXPECT_EQ(v.marks.marks.front(), 1); // the first mark (row 0) went
    EXPECT_EQ(v.marks.marks.back(), 1000);
}

TEST(PromptMarks, JumpsContinuePastAMarkTheViewCannotPutAtItsTop)
{
    MarkedView v(10, 1000);
    v.print(20);
    v.record(); // row 20
    v.print(33);
    v.record(); // row 53
    v.print(3);
    v.record(); // row 56
    v.print(3); // the screen now shows rows 50..59
    ASSERT_EQ(v.topRow(), 50);

    ASSERT_TRUE(v.marks.jump(v.view, PromptMarks::Direction::next));
    EXPECT_EQ(v.topRow(), 50); // already at the bottom: the view cannot move
    ASSERT_NE(v.pulse(), nullptr);
    EXPECT_EQ(v.pulse()->line(), 3); // the prompt's line, not the top one
    delete v.pulse();

    ASSERT_TRUE(v.marks.jump(v.view, PromptMarks::Direction::next));
    ASSERT_NE(v.pulse(), nullptr);
    EXPECT_EQ(v.pulse()->line(), 6); // 56, not 53 again
    delete v.pulse();
    EXPECT_FALSE(v.marks.jump(v.view, PromptMarks::Direction::next));

    ASSERT_TRUE(v.marks.jump(v.view, PromptMarks::Direction::previous));
    EXPECT_EQ(v.pulse()->line(), 3); // 53, from the mark jumped to last
    delete v.pulse();
    ASSERT_TRUE(v.marks.jump(v.view, PromptMarks::Direction::previous));
    EXPECT_EQ(v.topRow(), 20);
    EXPECT_EQ(v.pulse()->line(), 0);
    // The band lies on that line, and clicks pass through the overlay.
    EXPECT_DOUBLE_EQ(v.pulse()->band().top(), 0.0);
    EXPECT_EQ(v.view.childAt(v.view.rect().center()), nullptr);
}

TEST(PromptMarks, MarksOfDroppedLinesSendTheJumpToTheTopAndGoAtTheNextRecording)
{
    MarkedView v(10, 1000);
    v.print(3);
    v.record(); // row 3
    v.print(5000);
    // Before the next recording the old mark is still there: the jump goes to
    // the top of the buffer and flashes the top line.
    ASSERT_TRUE(v.marks.jump(v.view, PromptMarks::Direction::previous));
    EXPECT_EQ(v.view.engine().displayOffset(), 0);
    ASSERT_NE(v.pulse(), nullptr);
    EXPECT_EQ(v.pulse()->line(), 0);
    // The pulse fades and removes itself.
    QPointer<PromptPulseView> pulse = v.pulse();
    QDeadlineTimer deadline(3000);
    while (pulse && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(pulse.isNull());

    v.view.scrollDown(100000);
    ASSERT_TRUE(v.record());
    EXPECT_EQ(v.marks.marks, (std::vector<std::int64_t>{5003}));
    // 5003 lines and the cursor's line, 10 on the screen, 1000 kept.
    EXPECT_EQ(v.marks.rows.cachedLinesTop, 5004 - 10 - 1000);
}
