#pragma once

#include <QRawFont>

#include <array>
#include <cstdint>

namespace vorel {

class TerminalFont;

// The glyphs of the printable ASCII characters in each of the terminal's
// four styles (regular, bold, italic, both), looked up once per font. Rows
// of plain text are then drawn as glyph runs at their cells' positions,
// without shaping the same characters again every frame.
class TerminalGlyphCache {
public:
    TerminalGlyphCache() = default;
    explicit TerminalGlyphCache(const TerminalFont& font);

    // The font of a style given as a cell's flags.
    const QRawFont& font(std::uint8_t flags) const { return styles_[styleOf(flags)].font; }
    // The glyph of `ch` in that style; 0 when the character is not printable
    // ASCII or the font lacks it (the caller then draws text, and gets the
    // system's fallback fonts).
    quint32 glyph(std::uint8_t flags, char32_t ch) const
    {
        if (ch <= U' ' || ch >= 0x7f) return 0;
        return styles_[styleOf(flags)].glyphs[static_cast<size_t>(ch - first)];
    }

private:
    static constexpr char32_t first = 0x20;
    static size_t styleOf(std::uint8_t flags);

    struct Style {
        QRawFont font;
        std::array<quint32, 0x7f - first> glyphs{};
    };
    std::array<Style, 4> styles_;
};

} // namespace vorel
