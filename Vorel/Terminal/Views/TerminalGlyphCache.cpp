/*
 * Looks up the glyph indexes of 95 ASCII characters for four font styles in advance, so that the
 * painter can fetch them by array index. A zero entry sends the painter back to text drawing.
 */
#include "Terminal/Views/TerminalGlyphCache.h"

#include "Terminal/TerminalCell.h"
#include "Terminal/TerminalFont.h"

#include <QString>

namespace vorel {

size_t TerminalGlyphCache::styleOf(std::uint8_t flags)
{
    // Bold counts 1 and italic 2, so both give 3; the font list in the constructor must keep this
    // order.
    return ((flags & TerminalCell::bold) ? 1u : 0u) | ((flags & TerminalCell::italic) ? 2u : 0u);
}

TerminalGlyphCache::TerminalGlyphCache(const TerminalFont& font)
{
    QString ascii;
    // Runs from 0x20 to 0x7e, so "A" (0x41) lands at index 33.
    for (char32_t ch = first; ch < 0x7f; ++ch) ascii.append(QChar(static_cast<char16_t>(ch)));
    const QFont* fonts[] = {&font.regular(), &font.bold(), &font.italic(), &font.boldItalic()};
    for (size_t style = 0; style < styles_.size(); ++style) {
        Style& s = styles_[style];
        s.font = QRawFont::fromFont(*fonts[style]);
        if (!s.font.isValid()) continue; // every glyph stays 0: text is drawn as text
        const QList<quint32> glyphs = s.font.glyphIndexesForString(ascii);
        // With any other count the indexes would not line up with the characters, so the style
        // keeps its zeros.
        if (glyphs.size() != static_cast<qsizetype>(s.glyphs.size())) continue;
        std::copy(glyphs.begin(), glyphs.end(), s.glyphs.begin());
    }
}

} // namespace vorel
