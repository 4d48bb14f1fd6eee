#include "Terminal/TerminalCell.h"

#include <algorithm>

namespace vorel {

namespace {

TerminalColor colorFromVTerm(const VTermColor& c, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColor::indexed(c.indexed.idx);
    return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

VTermColor colorToVTerm(const TerminalColor& c, const VTermColor& fallback)
{
    VTermColor out = fallback;
    switch (c.kind) {
    case TerminalColor::Kind::defaultColor: break;
    case TerminalColor::Kind::indexed: vterm_color_indexed(&out, c.r); break;
    case TerminalColor::Kind::rgb: vterm_color_rgb(&out, c.r, c.g, c.b); break;
    }
    return out;
}

} // namespace

const std::u32string* TerminalLine::combiningAt(int column) const
{
    for (const auto& [col, chars] : combining)
        if (col == column) return &chars;
    return nullptr;
}

TerminalCell cellFromVTerm(const VTermScreenCell& cell)
{
    TerminalCell out;
    out.ch = cell.chars[0];
    out.width = static_cast<std::uint8_t>(out.ch == TerminalCell::continuation ? 0 : std::max<int>(cell.width, 1));
    out.flags = static_cast<std::uint8_t>((cell.attrs.bold ? TerminalCell::bold : 0) | (cell.attrs.italic ? TerminalCell::italic : 0)
        | (cell.attrs.blink ? TerminalCell::blink : 0) | (cell.attrs.reverse ? TerminalCell::reverse : 0)
        | (cell.attrs.strike ? TerminalCell::strike : 0));
    out.underline = static_cast<std::uint8_t>(cell.attrs.underline);
    out.fg = colorFromVTerm(cell.fg, true);
    out.bg = colorFromVTerm(cell.bg, false);
    return out;
}

void fillLineFromVTerm(TerminalLine& line, const VTermScreenCell* cells, int columns, bool trimTrailingBlanks)
{
    line.clear();
    int used = columns;
    if (trimTrailingBlanks) {
        while (used > 0) {
            const TerminalCell c = cellFromVTerm(cells[used - 1]);
            if (!c.isBlank() || c.flags != 0 || c.fg.kind != TerminalColor::Kind::defaultColor) break;
            --used;
        }
    }
    line.cells.reserve(static_cast<size_t>(used));
    for (int col = 0; col < used; ++col) {
        line.cells.push_back(cellFromVTerm(cells[col]));
        if (cells[col].chars[0] != 0 && cells[col].chars[0] != TerminalCell::continuation && cells[col].chars[1] != 0) {
            std::u32string extra;
            for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && cells[col].chars[i]; ++i) extra.push_back(cells[col].chars[i]);
            line.combining.emplace_back(static_cast<std::uint16_t>(col), std::move(extra));
        }
    }
}

void cellToVTerm(const TerminalLine& line, int column, VTermScreenCell& out, const VTermColor& defaultFg, const VTermColor& defaultBg)
{
    out = VTermScreenCell{};
    out.width = 1;
    out.fg = defaultFg;
    out.bg = defaultBg;
    if (column >= static_cast<int>(line.cells.size())) return;
    const TerminalCell& c = line.cells[static_cast<size_t>(column)];
    out.chars[0] = c.ch;
    if (const std::u32string* extra = line.combiningAt(column)) {
        for (size_t i = 0; i < extra->size() && i + 1 < VTERM_MAX_CHARS_PER_CELL; ++i) out.chars[i + 1] = (*extra)[i];
    }
    out.width = static_cast<char>(c.width == 0 ? 1 : c.width);
    out.attrs.bold = (c.flags & TerminalCell::bold) ? 1 : 0;
    out.attrs.italic = (c.flags & TerminalCell::italic) ? 1 : 0;
    out.attrs.blink = (c.flags & TerminalCell::blink) ? 1 : 0;
    out.attrs.reverse = (c.flags & TerminalCell::reverse) ? 1 : 0;
    out.attrs.strike = (c.flags & TerminalCell::strike) ? 1 : 0;
    out.attrs.underline = c.underline & 3u;
    out.fg = colorToVTerm(c.fg, defaultFg);
    out.bg = colorToVTerm(c.bg, defaultBg);
}

} // namespace vorel
