#pragma once

#include "Terminal/TerminalCell.h"

#include <cstdint>
#include <deque>

namespace vorel {

// The lines that scrolled off the top of the primary screen, oldest first,
// bounded by a limit. Lines dropped from the front are counted, so that a
// line keeps its absolute row (dropped count + index) for as long as it is
// held, whatever is dropped before it.
class Scrollback {
public:
    explicit Scrollback(int limit);

    // Returns the line dropped from the front to make room (empty when none
    // was), so its storage can be used again.
    TerminalLine push(TerminalLine line);
    // Takes the newest line back (the screen grew); false when empty.
    bool popNewest(TerminalLine& out);

    void setLimit(int limit);
    int limit() const { return limit_; }
    int count() const { return static_cast<int>(lines_.size()); }
    std::int64_t dropped() const { return dropped_; }
    const TerminalLine& at(int index) const { return lines_[static_cast<size_t>(index)]; }

    // Bytes held, roughly; for the benchmark's memory report.
    size_t approximateBytes() const;

private:
    void trim();

    int limit_;
    std::int64_t dropped_ = 0;
    std::deque<TerminalLine> lines_;
};

} // namespace vorel
