#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vterm.h>

namespace vorel {

// A colour as the host asked for it: the default colour, a palette index or
// direct RGB. Resolved to a real colour only when painting, so a theme change
// recolours the scrollback too.
struct TerminalColor {
    enum class Kind : std::uint8_t { defaultColor, indexed, rgb };
    Kind kind = Kind::defaultColor;
    std::uint8_t r = 0; // palette index when indexed
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    static TerminalColor indexed(std::uint8_t index) { return {Kind::indexed, index, 0, 0}; }
    static TerminalColor rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) { return {Kind::rgb, red, green, blue}; }
    bool operator==(const TerminalColor&) const = default;
};

// One character cell. A wide character occupies its own cell (width 2) and
// the next one, which holds `continuation`.
struct TerminalCell {
    static constexpr char32_t continuation = 0xFFFFFFFF;
    enum Flag : std::uint8_t { bold = 1, italic = 2, blink = 4, reverse = 8, strike = 16, protect = 32 };

    char32_t ch = 0; // 0: empty cell
    std::uint8_t width = 1;
    std::uint8_t flags = 0;
    std::uint8_t underline = 0; // 0 none, 1 single, 2 double, 3 curly
    TerminalColor fg;
    TerminalColor bg;

    bool isBlank() const { return (ch == 0 || ch == U' ') && bg.kind == TerminalColor::Kind::defaultColor && !(flags & reverse) && underline == 0; }
    bool sameLook(const TerminalCell& o) const { return flags == o.flags && underline == o.underline && fg == o.fg && bg == o.bg; }
    bool operator==(const TerminalCell&) const = default;
};

// One line of cells. Trailing blank cells are not stored; a line read back is
// padded by the reader. Combining characters, rare, live beside the cells.
struct TerminalLine {
    std::vector<TerminalCell> cells;
    std::vector<std::pair<std::uint16_t, std::u32string>> combining; // column -> characters after the base

    const std::u32string* combiningAt(int column) const;
    void clear() { cells.clear(); combining.clear(); }
};

// A colour of libvterm's pen as ours.
TerminalColor colorFromVTerm(const VTermColor& color, bool foreground);
// How many cells of a row are left once its trailing blank cells (no
// character, default colours, no attribute) are taken off.
int trimmedLength(const std::vector<TerminalCell>& cells);
// A copy of a line without its trailing blank cells.
void copyTrimmed(const TerminalLine& from, TerminalLine& out);

} // namespace vorel
