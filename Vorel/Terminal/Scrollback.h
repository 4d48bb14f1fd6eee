#pragma once

#include "Terminal/TerminalCell.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace vorel {

// The lines that scrolled off the top of the primary screen, oldest first,
// bounded by a limit. Lines dropped from the front are counted, so that a
// line keeps its absolute row (dropped count + index) for as long as it is
// held, whatever is dropped before it.
//
// Bulk output pushes a line for every line feed, so the cells of all lines
// live in a few large blocks, one after another in push order: a push copies
// a line's cells to the end of the newest block and allocates nothing in the
// steady state (a block whose lines have all been dropped is used again), and
// a line takes only the cells it uses.
class Scrollback {
public:
    explicit Scrollback(int limit);

    // Keeps the first `length` cells of `line` and their combining characters.
    void push(const TerminalLine& line, int length);
    // Takes the newest line back (the screen grew); false when empty.
    bool popNewest(TerminalLine& out);

    void setLimit(int limit);
    int limit() const { return limit_; }
    int count() const { return static_cast<int>(lines_.size()); }
    std::int64_t dropped() const { return dropped_; }
    // A copy of the line at `index` (0 the oldest).
    void read(int index, TerminalLine& out) const;

    // Bytes held, roughly; for the benchmark's memory report.
    size_t approximateBytes() const;

private:
    // Cells for many lines; a line never spans two blocks.
    struct Block {
        std::unique_ptr<TerminalCell[]> cells;
        int capacity = 0;
        int used = 0;
        int lines = 0;
    };
    struct Line {
        const TerminalCell* cells = nullptr; // in one of blocks_
        int length = 0;
        std::vector<std::pair<std::uint16_t, std::u32string>> combining;
    };

    TerminalCell* allocate(int length);
    void dropOldest();
    void release(Block& block);

    int limit_;
    std::int64_t dropped_ = 0;
    std::deque<Line> lines_;
    std::deque<Block> blocks_;
    Block spare_; // the last block emptied, kept for the next one needed
};

} // namespace vorel
