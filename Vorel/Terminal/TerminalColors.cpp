/*
 * Holds the 256-entry palette and turns a cell's symbolic colours into real ones at painting time.
 * Default colours fall back to the theme's foreground or background, so changing those or the
 * palette affects cells already stored.
 */
#include "Terminal/TerminalColors.h"

namespace vorel {

namespace {
constexpr std::array<std::uint32_t, 16> xtermDefaults = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
    0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
}

TerminalColors::TerminalColors()
    : background_(Qt::black)
    , foreground_(QColor(0xE5, 0xE5, 0xE5))
    , cursor_(foreground_)
    , selection_(QColor(0x40, 0x50, 0x78))
{
    for (size_t i = 0; i < 16; ++i) palette_[i] = QColor(QRgb(xtermDefaults[i])).rgba64();
    const int levels[6] = {0, 95, 135, 175, 215, 255};
    // The offset from 16 is a base-6 number of red, green and blue levels. Index 208 gives 192,
    // digits 5, 2 and 0, hence (255, 135, 0).
    for (int i = 0; i < 216; ++i)
        palette_[16 + static_cast<size_t>(i)] = QColor(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]).rgba64();
    // Greys run from 8 to 238 in steps of 10.
    for (int i = 0; i < 24; ++i) palette_[232 + static_cast<size_t>(i)] = QColor(8 + 10 * i, 8 + 10 * i, 8 + 10 * i).rgba64();
}

void TerminalColors::setAnsiPalette(const std::vector<Rgb16>& entries)
{
    // Entries past 16 are ignored, and a shorter list leaves the remaining colours as they were.
    for (size_t i = 0; i < entries.size() && i < 16; ++i)
        palette_[i] = QRgba64::fromRgba64(entries[i].red, entries[i].green, entries[i].blue, 0xFFFF);
}

QColor TerminalColors::resolve(const TerminalColor& color, const QColor& fallback) const
{
    switch (color.kind) {
    case TerminalColor::Kind::defaultColor: return fallback;
    case TerminalColor::Kind::indexed: return QColor::fromRgba64(palette_[color.r]);
    case TerminalColor::Kind::rgb: return QColor(color.r, color.g, color.b);
    }
    return fallback;
}

QColor TerminalColors::resolveForeground(const TerminalCell& cell) const
{
    return (cell.flags & TerminalCell::reverse) ? resolve(cell.bg, background_) : resolve(cell.fg, foreground_);
}

QColor TerminalColors::resolveBackground(const TerminalCell& cell) const
{
    // Each colour keeps its own default when swapped, so a reversed cell with default colours is
    // painted background on foreground.
    return (cell.flags & TerminalCell::reverse) ? resolve(cell.fg, foreground_) : resolve(cell.bg, background_);
}

} // namespace vorel
