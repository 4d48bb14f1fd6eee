/*
 * Stores scrolled-off lines as pointers into shared blocks of cells. Lines enter at the back and
 * leave from either end, and each block counts the lines it holds, so that it can be recycled once
 * the count reaches zero. Cells never move while a line refers to them: moving a Block moves only
 * the owning pointer.
 */
#include "Terminal/Scrollback.h"

#include <algorithm>

namespace vorel {

namespace {
// Cells per block: 256 KiB, a few thousand typical lines.
constexpr int blockCells = 16 * 1024;
} // namespace

Scrollback::Scrollback(int limit)
    : limit_(std::max(limit, 0))
{
}

TerminalCell* Scrollback::allocate(int length)
{
    // A line that does not fit in the rest of the newest block leaves that rest unused. With 16384
    // cells and 16300 used, a line of 100 starts another block, taken from the spare one if that
    // is large enough.
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < length) {
        Block block;
        if (spare_.cells && spare_.capacity >= length) {
            block = std::move(spare_);
            spare_ = Block{};
        } else {
            block.capacity = std::max(blockCells, length);
            block.cells = std::make_unique<TerminalCell[]>(static_cast<size_t>(block.capacity));
        }
        block.used = 0;
        block.lines = 0;
        blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    TerminalCell* cells = block.cells.get() + block.used;
    block.used += length;
    ++block.lines;
    return cells;
}

void Scrollback::release(Block& block)
{
    // Only a block of the usual size is worth keeping; a line wider than
    // that is rare.
    if (block.capacity == blockCells) spare_ = std::move(block);
}

void Scrollback::push(const TerminalLine& line, int length)
{
    // The line still counts as dropped, so absolute rows advance even when nothing is kept.
    if (limit_ == 0) {
        ++dropped_;
        return;
    }
    length = std::clamp(length, 0, static_cast<int>(line.cells.size()));
    // The oldest line goes first, so its block may take the new one.
    if (count() >= limit_) dropOldest();
    Line entry;
    TerminalCell* cells = allocate(length);
    std::copy_n(line.cells.begin(), length, cells);
    entry.cells = cells;
    entry.length = length;
    // Marks beyond the kept cells would have no base character to attach to.
    for (const auto& mark : line.combining)
        if (mark.first < length) entry.combining.push_back(mark);
    lines_.push_back(std::move(entry));
}

// Space at the start of a block is not reclaimed line by line; the block is reused only once its
// last line goes. Must not be called without lines.
void Scrollback::dropOldest()
{
    lines_.pop_front();
    ++dropped_;
    Block& front = blocks_.front();
    if (--front.lines > 0) return;
    if (blocks_.size() == 1) {
        front.used = 0; // nothing held: the block starts over
        return;
    }
    release(front);
    blocks_.pop_front();
}

// The dropped count stays as it is, so the next push reuses the absolute row: with 100 dropped and
// 5 held, row 104 is taken out and then given again.
bool Scrollback::popNewest(TerminalLine& out)
{
    if (lines_.empty()) return false;
    Line& newest = lines_.back();
    out.cells.assign(newest.cells, newest.cells + newest.length);
    // Moving is fine here, as the entry is removed below.
    out.combining = std::move(newest.combining);
    // The newest line is the last one of the newest block.
    Block& back = blocks_.back();
    back.used -= newest.length;
    --back.lines;
    lines_.pop_back();
    if (back.lines == 0 && blocks_.size() > 1) {
        release(back);
        blocks_.pop_back();
    }
    return true;
}

void Scrollback::read(int index, TerminalLine& out) const
{
    const Line& line = lines_[static_cast<size_t>(index)];
    out.cells.assign(line.cells, line.cells + line.length);
    out.combining = line.combining;
}

void Scrollback::setLimit(int limit)
{
    limit_ = std::max(limit, 0);
    while (count() > limit_) dropOldest();
    // Memory is given back only when no line is left; otherwise the blocks stay for later pushes.
    if (lines_.empty()) {
        blocks_.clear();
        spare_ = Block{};
    }
}

size_t Scrollback::approximateBytes() const
{
    size_t total = lines_.size() * sizeof(Line);
    for (const Block& block : blocks_) total += static_cast<size_t>(block.capacity) * sizeof(TerminalCell);
    for (const Line& line : lines_)
        for (const auto& [col, chars] : line.combining) total += sizeof(col) + chars.capacity() * sizeof(char32_t);
    return total;
}

} // namespace vorel
