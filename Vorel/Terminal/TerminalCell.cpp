/*
 * Translates libvterm colours and trims lines for storage. The trimmed length decides both which
 * cells and which combining characters survive a copy.
 */
#include "Terminal/TerminalCell.h"

#include <algorithm>

namespace vorel {

TerminalColor colorFromVTerm(const VTermColor& c, bool foreground)
{
    // The default test comes first because libvterm marks a default colour with a flag on top of
    // an indexed or RGB value.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColor::indexed(c.indexed.idx);
    return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

const std::u32string* TerminalLine::combiningAt(int column) const
{
    for (const auto& [col, chars] : combining)
        if (col == column) return &chars;
    return nullptr;
}

int trimmedLength(const std::vector<TerminalCell>& cells)
{
    int used = static_cast<int>(cells.size());
    while (used > 0) {
        const TerminalCell& c = cells[static_cast<size_t>(used - 1)];
        // A foreground colour or an attribute other than protect keeps even an empty cell: "ls"
        // and 78 plain blanks give 2, but a bold blank in column 9 gives 10.
        if (!c.isBlank() || (c.flags & ~TerminalCell::protect) != 0 || c.fg.kind != TerminalColor::Kind::defaultColor) break;
        --used;
    }
    return used;
}

void copyTrimmed(const TerminalLine& from, TerminalLine& out)
{
    const int used = trimmedLength(from.cells);
    out.cells.assign(from.cells.begin(), from.cells.begin() + used);
    out.combining.clear();
    for (const auto& entry : from.combining)
        if (entry.first < used) out.combining.push_back(entry);
}

} // namespace vorel
