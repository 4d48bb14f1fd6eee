/*
 * Keeps a sorted list of absolute prompt rows and moves a view between them. Recording prunes rows
 * the buffer has lost and inserts the new one in order, which lets the search for a jump stop at
 * its first match. A jump turns the found row into a line index, scrolls by the difference and
 * remembers where the view ended, which steers the next search.
 */
#include "Terminal/PromptMarks.h"

#include "Terminal/TerminalEngine.h"

#include <algorithm>

namespace vorel {

std::int64_t PromptMarks::cursorRow(const TerminalEngine& engine)
{
    return rows.linesTop(engine) + engine.displayOffset() + engine.cursor().line;
}

bool PromptMarks::recordAt(const TerminalEngine& engine, bool atBottom, std::int64_t row)
{
    if (!atBottom || engine.alternateScreen()) return false;
    const std::int64_t top = rows.linesTop(engine);
    if (row < top) return false;
    std::erase_if(marks, [top](std::int64_t mark) { return mark < top; });
    const auto at = std::lower_bound(marks.begin(), marks.end(), row);
    if (at != marks.end() && *at == row) return false;
    marks.insert(at, row);
    if (static_cast<std::int64_t>(marks.size()) > maxMarks)
        marks.erase(marks.begin(), marks.begin() + (static_cast<std::int64_t>(marks.size()) - maxMarks));
    return true;
}

// With marks 10, 50 and 90, a jump to 90 that leaves row 70 at the top stores (90, 70); from there
// previous yields 50, and next finds nothing instead of 90 again.
std::optional<std::int64_t> PromptMarks::target(std::int64_t reference, Direction direction) const
{
    // The view cannot put a mark near the end of the buffer at its top; the
    // next jump continues from that mark rather than from where the view stopped.
    if (lastJump && reference == lastJump->second) reference = lastJump->first;
    if (direction == Direction::next) {
        for (std::int64_t mark : marks)
            if (mark > reference) return mark;
    } else {
        for (auto it = marks.rbegin(); it != marks.rend(); ++it)
            if (*it < reference) return *it;
    }
    return std::nullopt;
}

bool PromptMarks::jump(PromptMarkView& view, Direction direction)
{
    const TerminalEngine& engine = view.engine();
    const std::optional<std::int64_t> goal = target(rows.linesTop(engine) + engine.displayOffset(), direction);
    if (!goal) return false;
    const std::int64_t index = *goal - rows.linesTop(engine);
    const std::int64_t delta = index - engine.displayOffset();
    if (delta < 0)
        view.scrollUp(static_cast<int>(std::min<std::int64_t>(-delta, INT32_MAX)));
    else if (delta > 0)
        view.scrollDown(static_cast<int>(std::min<std::int64_t>(delta, INT32_MAX)));
    lastJump = std::make_pair(*goal, rows.linesTop(engine) + engine.displayOffset());

    const int screenRows = engine.rows();
    // The offset is read again because scrolling has changed it and may have stopped short of the
    // goal.
    const int line = static_cast<int>(std::clamp<std::int64_t>(index - engine.displayOffset(), 0, screenRows - 1));
    const double cellHeight = std::max(1.0, static_cast<double>(view.viewHeight()) / (screenRows < 2 ? 1 : screenRows));
    view.flashLine(line, cellHeight);
    return true;
}

} // namespace vorel
