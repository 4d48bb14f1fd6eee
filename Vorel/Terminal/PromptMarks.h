#pragma once

#include "Terminal/ScrollInvariantRows.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorel {

class TerminalEngine;

// What a jump needs of the view that shows the marks.
class PromptMarkView {
public:
    virtual ~PromptMarkView() = default;
    virtual const TerminalEngine& engine() const = 0;
    virtual void scrollUp(int lines) = 0;
    virtual void scrollDown(int lines) = 0;
    virtual int viewHeight() const = 0;
    // Highlights one visible line and fades it out.
    virtual void flashLine(int line, double cellHeight) = 0;
};

// The absolute rows at which prompts started, so the view can jump to the
// previous or next command and flash its line.
class PromptMarks {
public:
    enum class Direction { previous, next };

    // Records the cursor's row as a mark; true when one was added. Nothing
    // while the view is scrolled back (atBottom false) or on the alternate
    // screen. Marks whose lines have been dropped go at each recording.
    bool record(const TerminalEngine& engine, bool atBottom) { return recordAt(engine, atBottom, cursorRow(engine)); }
    // Records an absolute row the cursor stood on earlier (a line judged
    // after more output came), in order among the marks.
    bool recordAt(const TerminalEngine& engine, bool atBottom, std::int64_t row);
    std::int64_t cursorRow(const TerminalEngine& engine);

    // Where a jump from the top visible row `reference` goes, if anywhere.
    std::optional<std::int64_t> target(std::int64_t reference, Direction direction) const;

    // Scrolls the view to the previous or next mark and flashes its line;
    // false when there is nowhere to go.
    bool jump(PromptMarkView& view, Direction direction);

    ScrollInvariantRows rows;
    std::vector<std::int64_t> marks;
    std::int64_t maxMarks = 1000;
    // The target of the last jump and the absolute row shown at the top after it.
    std::optional<std::pair<std::int64_t, std::int64_t>> lastJump;
};

} // namespace vorel
