#include "Sessions/EchoWatch.h"

#include "Terminal/TerminalEngine.h"

#include <algorithm>

namespace vorel {

bool EchoWatch::shown(TextReading& screen, const TerminalEngine& terminal, const QString& wanted, TerminalPlace start,
    bool asRun)
{
    if (wanted.isEmpty()) return true; // nothing typed that could be hidden
    const auto text = screen.since(start, rowsFor(terminal, wanted));
    if (!text) return false;
    if (asRun) return text->contains(wanted);
    qsizetype at = 0;
    for (const QChar c : wanted) {
        at = text->indexOf(c, at);
        if (at < 0) return false;
        ++at;
    }
    return true;
}

bool EchoWatch::echoed(TextReading& screen, const TerminalEngine& terminal, const Waiting& waiting) const
{
    return waiting.line.edited || shown(screen, terminal, waiting.wanted, waiting.line.start, !waiting.answerable);
}

void EchoWatch::submit(const TerminalEngine& terminal, Line line)
{
    if (waiting_.empty()) {
        // Output still on its way for an earlier Return may hold line feeds
        // that answer nothing of this line. A far side that waits for a line
        // has drawn its prompt on the cursor's row; typing at the start of a
        // row is typing into output that may not have ended.
        const bool answerable = !line.behindOutput && owedLineFeeds_ == 0 && line.start.column > 0;
        Waiting fresh{std::move(line), answerable};
        TextReading screen(terminal);
        if (echoed(screen, terminal, fresh)) {
            owe();
            verdict_(fresh.line, true);
            return;
        }
        waiting_.push_back(std::move(fresh));
        return;
    }
    waiting_.push_back(Waiting{std::move(line), false});
    // Bounded: a far side that never answers leaves at most this many lines
    // unrecorded, the oldest taken as hidden.
    while (waiting_.size() > maxWaiting) judge(terminal, false);
}

std::int64_t EchoWatch::echoRow(const TerminalEngine& terminal, const Waiting& waiting) const
{
    const Line& line = waiting.line;
    const TerminalPlace cursor = TerminalPlace::cursor(terminal);
    if (line.edited) return line.start.row;
    const std::int64_t lowest = std::max(line.start.row, cursor.row - rowsFor(terminal, waiting.wanted));
    TextReading screen(terminal);
    for (std::int64_t row = cursor.row; row > lowest; --row)
        if (shown(screen, terminal, waiting.wanted, {row, 0}, !waiting.answerable)) return row;
    return line.start.row;
}

void EchoWatch::owe()
{
    owedLineFeeds_ = std::min(owedLineFeeds_ + 1, maxWaiting);
}

void EchoWatch::lineFeed(const TerminalEngine& terminal)
{
    if (owedLineFeeds_ > 0) {
        --owedLineFeeds_;
        settle(terminal, false);
        return;
    }
    settle(terminal, true);
}

void EchoWatch::judge(const TerminalEngine& terminal, bool echoed, bool answered)
{
    if (echoed && !answered) owe();
    const std::int64_t shownAt = echoed ? echoRow(terminal, waiting_.front()) : 0;
    Line line = std::move(waiting_.front().line);
    if (echoed) {
        // A line sent before the far side had answered the one before it
        // stands where its echo came, below that line's output: the rows
        // of the Return move there.
        const std::int64_t shift = shownAt - line.submission.cursorRow;
        if (shift > 0) {
            line.submission.cursorRow += shift;
            line.submission.markRow += shift;
        }
    }
    waiting_.pop_front();
    if (!waiting_.empty() && echoed) {
        // The next line's echo follows this one's, and the output of this
        // line's command.
        Waiting& next = waiting_.front();
        next.line.start = std::max(next.line.start, TerminalPlace::cursor(terminal));
        next.awaitsPrompt = promptMarks_;
    }
    verdict_(line, echoed);
}

void EchoWatch::settle(const TerminalEngine& terminal, bool answer)
{
    // Settling changes nothing on the terminal: every line looked for reads
    // the same rows once. At a line feed of a flood this is all the cost.
    TextReading screen(terminal);
    while (!waiting_.empty()) {
        const Waiting& head = waiting_.front();
        if (head.awaitsPrompt) return;
        if (echoed(screen, terminal, head)) {
            // Found at a line feed that may answer it: its echo came first.
            judge(terminal, true, answer);
            answer = false; // one answer per Return
            continue;
        }
        if (answer && head.answerable) {
            judge(terminal, false);
            answer = false;
            continue;
        }
        // A line typed later, after output had moved the cursor, shows: the
        // far side has read past every line before it.
        const auto later = std::find_if(waiting_.begin() + 1, waiting_.end(), [&](const Waiting& waiting) {
            return waiting.line.start > head.line.start && echoed(screen, terminal, waiting);
        });
        if (later == waiting_.end()) return;
        for (auto count = later - waiting_.begin(); count > 0; --count) judge(terminal, false);
    }
}

void EchoWatch::promptMark(const TerminalEngine& terminal, bool promptStart)
{
    if (promptStart) promptMarks_ = true;
    settle(terminal, false);
    if (waiting_.empty()) return;
    Waiting& head = waiting_.front();
    if (head.awaitsPrompt) {
        // The shell reads the line at this prompt: its echo comes next.
        if (!promptStart) return;
        head.awaitsPrompt = false;
    } else if (!head.answerable) {
        return;
    }
    head.answerable = false;
    head.line.start = std::max(head.line.start, TerminalPlace::cursor(terminal));
}

} // namespace vorel
