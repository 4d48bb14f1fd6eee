#pragma once

#include "Terminal/ScrollInvariantRows.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorel {

class TerminalEngine;
class TerminalView;

// The absolute rows at which prompts started, so the view can jump to the
// previous or next command and flash its line.
class PromptMarks {
public:
    enum class Direction { previous, next };

    // Records the cursor's row as a mark; true when one was added. Nothing
    // while the view is scrolled back (atBottom false) or on the alternate
    // screen. Marks whose lines have been dropped go at each recording.
    bool record(const TerminalEngine& engine, bool atBottom);

    // Where a jump from the top visible row `reference` goes, if anywhere.
    std::optional<std::int64_t> target(std::int64_t reference, Direction direction) const;

    // Scrolls the view to the previous or next mark and flashes its line;
    // false when there is nowhere to go.
    bool jump(TerminalView& view, Direction direction);

    ScrollInvariantRows rows;
    std::vector<std::int64_t> marks;
    std::int64_t maxMarks = 1000;
    // The target of the last jump and the absolute row shown at the top after it.
    std::optional<std::pair<std::int64_t, std::int64_t>> lastJump;
};

} // namespace vorel
