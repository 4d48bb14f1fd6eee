#pragma once

#include <QRect>

class QPainter;

namespace vorel {

class TerminalColors;
class TerminalEngine;
class TerminalFont;
class TerminalGlyphCache;
class TerminalSelection;

// Paints the visible lines of an engine: backgrounds in runs, text in runs of
// one look (narrow characters), wide and non-ASCII characters in their own
// cells so the grid never drifts, then selection and cursor.
class TerminalPainter {
public:
    struct Context {
        const TerminalEngine& engine;
        const TerminalColors& colors;
        const TerminalFont& font;
        const TerminalSelection& selection;
        QRect bounds;
        int margin = 0;
        bool focused = false;
        bool cursorBlinkPhaseOn = true; // false while a blinking cursor is in its hidden half
        QRect exposed; // the part to paint; all of `bounds` when empty
        const TerminalGlyphCache* glyphs = nullptr; // of `font`; plain text is drawn as text without it
    };

    static void paint(QPainter& painter, const Context& context);
};

} // namespace vorel
