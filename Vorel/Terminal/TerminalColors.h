#pragma once

#include "Terminal/RGBAColor.h"
#include "Terminal/TerminalCell.h"

#include <QColor>

#include <array>
#include <vector>

namespace vorel {

// The colours a view paints with: the theme's background, text, caret and
// selection colours and the 256-entry palette (16 from the theme, the 6x6x6
// cube and the grey ramp as xterm defines them).
class TerminalColors {
public:
    TerminalColors();

    void setBackground(const QColor& c) { background_ = c; }
    void setForeground(const QColor& c) { foreground_ = c; }
    void setCursor(const QColor& c) { cursor_ = c; }
    void setSelection(const QColor& c) { selection_ = c; }
    // Entries beyond the list keep their current value.
    void setAnsiPalette(const std::vector<Rgb16>& entries);

    const QColor& background() const { return background_; }
    const QColor& foreground() const { return foreground_; }
    const QColor& cursor() const { return cursor_; }
    const QColor& selection() const { return selection_; }
    QColor paletteEntry(int index) const { return QColor::fromRgba64(palette_[static_cast<size_t>(index & 0xFF)]); }

    // The colours a cell is painted with, after reverse video.
    QColor resolveForeground(const TerminalCell& cell) const;
    QColor resolveBackground(const TerminalCell& cell) const;

private:
    QColor resolve(const TerminalColor& color, const QColor& fallback) const;

    QColor background_;
    QColor foreground_;
    QColor cursor_;
    QColor selection_;
    std::array<QRgba64, 256> palette_;
};

} // namespace vorel
