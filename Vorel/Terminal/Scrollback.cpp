#include "Terminal/Scrollback.h"

#include <algorithm>

namespace vorel {

Scrollback::Scrollback(int limit)
    : limit_(std::max(limit, 0))
{
}

TerminalLine Scrollback::push(TerminalLine line)
{
    if (limit_ == 0) {
        ++dropped_;
        return line;
    }
    TerminalLine spare;
    if (static_cast<int>(lines_.size()) >= limit_) {
        spare = std::move(lines_.front());
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(std::move(line));
    trim();
    return spare;
}

bool Scrollback::popNewest(TerminalLine& out)
{
    if (lines_.empty()) return false;
    out = std::move(lines_.back());
    lines_.pop_back();
    return true;
}

void Scrollback::setLimit(int limit)
{
    limit_ = std::max(limit, 0);
    trim();
}

void Scrollback::trim()
{
    while (static_cast<int>(lines_.size()) > limit_) {
        lines_.pop_front();
        ++dropped_;
    }
}

size_t Scrollback::approximateBytes() const
{
    size_t total = lines_.size() * sizeof(TerminalLine);
    for (const TerminalLine& line : lines_) {
        total += line.cells.capacity() * sizeof(TerminalCell);
        for (const auto& [col, chars] : line.combining) total += sizeof(col) + chars.capacity() * sizeof(char32_t);
    }
    return total;
}

} // namespace vorel
