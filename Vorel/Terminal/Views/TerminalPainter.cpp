/*
 * Paints the exposed part of a terminal in layers: the default background over the whole area,
 * then for each row the differing backgrounds, the text and the cursor. Neighbouring cells that
 * look alike are gathered into runs to save painter calls. ColourSource tells when a colour must
 * be resolved again, TextRun collects the characters, and RowPainter draws a finished run. Within
 * a row the order matters, as each layer covers the one before.
 */
#include "Terminal/Views/TerminalPainter.h"

#include "Terminal/TerminalColors.h"
#include "Terminal/TerminalEngine.h"
#include "Terminal/TerminalFont.h"
#include "Terminal/TerminalSelection.h"
#include "Terminal/Views/TerminalGlyphCache.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>

namespace vorel {

namespace {

// Must choose the same style as the glyph cache does, or a run would change its look when it falls
// back from glyphs to text.
const QFont& fontFor(const TerminalFont& font, std::uint8_t flags)
{
    const bool bold = flags & TerminalCell::bold;
    const bool italic = flags & TerminalCell::italic;
    if (bold && italic) return font.boldItalic();
    if (bold) return font.bold();
    if (italic) return font.italic();
    return font.regular();
}

// Where a cell's colour comes from: equal sources give equal colours, so a
// colour is resolved only where the source changes along a row.
struct ColourSource {
    TerminalColor color; // the cell's field the colour is taken from, after reverse video
    // Part of the comparison because a default colour resolves differently as text than as
    // background.
    bool reverse = false;
    bool selected = false;

    static ColourSource foreground(const TerminalCell& cell)
    {
        // Selection is left out: it changes the background, and the text keeps its colour. With
        // reverse set, a red-on-default cell takes its text from the default background field and
        // its background from the red.
        const bool reverse = cell.flags & TerminalCell::reverse;
        return {reverse ? cell.bg : cell.fg, reverse, false};
    }
    static ColourSource background(const TerminalCell& cell, bool selected)
    {
        const bool reverse = cell.flags & TerminalCell::reverse;
        return {reverse ? cell.fg : cell.bg, reverse, selected};
    }
    bool operator==(const ColourSource&) const = default;
};

struct TextRun {
    QString text;
    // The same as glyphs at their cells, when the glyph cache has them all.
    QList<quint32> glyphs;
    // Parallel to the glyph list; spaces have no entry in either. Points are in painter
    // coordinates and already include the baseline.
    QList<QPointF> positions;
    // Once false it stays false until the next flush, and the run is drawn from its text.
    bool glyphsComplete = true;
    bool ink = false; // anything but spaces
    int startColumn = 0;
    int columns = 0;
    QColor color;
    ColourSource source; // of the run's last cell
    std::uint8_t flags = 0;
    std::uint8_t underline = 0;
};

class RowPainter {
public:
    RowPainter(QPainter& painter, const TerminalPainter::Context& c, double top)
        : p_(painter)
        , c_(c)
        , top_(top)
    {
    }

    // With a margin of 4 and cells 8 wide, column 10 starts at 84.
    double x(int column) const { return c_.margin + column * c_.font.cellWidth(); }

    void drawRun(const TextRun& run)
    {
        if (run.columns == 0) return;
        p_.setPen(run.color);
        const double baseline = top_ + c_.font.ascent();
        // A run of spaces has complete but empty glyph lists and draws no characters, yet its
        // underline and strike are still drawn below.
        if (c_.glyphs && run.glyphsComplete) {
            if (!run.glyphs.isEmpty()) {
                QGlyphRun glyphRun;
                glyphRun.setRawFont(c_.glyphs->font(run.flags));
                glyphRun.setGlyphIndexes(run.glyphs);
                glyphRun.setPositions(run.positions);
                p_.drawGlyphRun(QPointF(0, 0), glyphRun);
            }
        } else if (run.ink) {
            p_.setFont(fontFor(c_.font, run.flags));
            p_.drawText(QPointF(x(run.startColumn), baseline), run.text);
        }
        // Counts columns, not characters, so the lines also span both halves of a wide character.
        const double width = run.columns * c_.font.cellWidth();
        if (run.underline) {
            const double y = baseline + 1.5;
            p_.fillRect(QRectF(x(run.startColumn), y, width, 1), run.color);
            // With the baseline at 20, a double underline has its lines at 21.5 and 23.5; any
            // other non-zero value gives the first line alone.
            if (run.underline == 2) p_.fillRect(QRectF(x(run.startColumn), y + 2, width, 1), run.color);
        }
        if (run.flags & TerminalCell::strike)
            p_.fillRect(QRectF(x(run.startColumn), top_ + c_.font.cellHeight() / 2, width, 1), run.color);
    }

private:
    QPainter& p_;
    const TerminalPainter::Context& c_;
    double top_;
};

} // namespace

void TerminalPainter::paint(QPainter& painter, const Context& c)
{
    const TerminalEngine& engine = c.engine;
    const TerminalFont& font = c.font;
    const double cellW = font.cellWidth();
    const double cellH = font.cellHeight();
    const int columns = engine.columns();
    const bool reverseScreen = engine.reverseVideo();
    const QColor defaultBg = reverseScreen ? c.colors.foreground() : c.colors.background();
    // Only the rows that changed are exposed while output streams in.
    const QRect exposed = c.exposed.isEmpty() ? c.bounds : c.exposed.intersected(c.bounds);
    painter.fillRect(exposed, defaultBg);
    // With margin 4 and rows 18 high, an area from y = 40 to 79 gives rows 2 to 4: 36 / 18 = 2,
    // and 76 / 18 cut to 4, plus 1 as the end. The 1 added to bottom() is needed because QRect
    // counts its last pixel as inside.
    const int firstRow = std::max(0, static_cast<int>((exposed.top() - c.margin) / cellH));
    const int endRow = std::min(engine.rows(), static_cast<int>((exposed.bottom() + 1 - c.margin) / cellH) + 1);

    const int offset = engine.displayOffset();
    const std::int64_t dropped = engine.linesDropped();
    const TerminalEngine::TextPosition cursor = engine.cursor();
    const int cursorRow = engine.scrollbackCount() + cursor.line - offset;
    TerminalLine line;
    // Stands in for the columns past the end of a line that stores fewer cells than the screen has
    // columns.
    TerminalCell blank;
    TextRun run; // its lists keep their room from run to run

    for (int row = firstRow; row < endRow; ++row) {
        const int index = offset + row;
        // The selection is looked up by a number that includes the dropped lines, while the engine
        // reads by the index without them.
        const std::int64_t absolute = dropped + index;
        engine.readLine(index, line);
        const double top = c.margin + row * cellH;
        RowPainter rowPainter(painter, c, top);
        auto cellAt = [&](int col) -> const TerminalCell& {
            return col < static_cast<int>(line.cells.size()) ? line.cells[static_cast<size_t>(col)] : blank;
        };
        auto backgroundSource = [&](int col) {
            return ColourSource::background(cellAt(col), c.selection.contains(absolute, col));
        };
        auto background = [&](const ColourSource& source) {
            // Tested first, so the selection colour hides the cell's own background and reverse
            // video.
            if (source.selected) return c.colors.selection();
            // The cell's own colours decide; only a default background follows the screen's reverse video.
            if (reverseScreen && !source.reverse && source.color.kind == TerminalColor::Kind::defaultColor) return defaultBg;
            // The colour is put into a fresh cell without the reverse flag, because the source has
            // already swapped the fields.
            return source.reverse ? c.colors.resolveForeground(TerminalCell{.fg = source.color})
                                  : c.colors.resolveBackground(TerminalCell{.bg = source.color});
        };

        // Backgrounds, merged into runs of one colour. A colour is resolved
        // only where the cells' source of it changes.
        int runStart = 0;
        ColourSource runSource = backgroundSource(0);
        QColor runColor = background(runSource);
        // Goes one step past the last column to close the final run. If columns 10 to 19 of 80 are
        // red, column 10 opens the red run, column 20 fills it ten cells wide, and column 80 ends
        // a default run that needs no fill.
        for (int col = 1; col <= columns; ++col) {
            if (col < columns) {
                const ColourSource source = backgroundSource(col);
                if (source == runSource) continue;
                const QColor color = background(source);
                runSource = source;
                // Different sources can resolve to one colour; the run then goes on, with the new
                // source remembered for the next cell.
                if (color == runColor) continue;
                // The default background was already filled for the whole exposed area.
                if (runColor != defaultBg)
                    painter.fillRect(QRectF(rowPainter.x(runStart), top, (col - runStart) * cellW, cellH), runColor);
                runStart = col;
                runColor = color;
            } else if (runColor != defaultBg) {
                painter.fillRect(QRectF(rowPainter.x(runStart), top, (col - runStart) * cellW, cellH), runColor);
            }
        }

        // Text.
        auto flush = [&] {
            // An empty run draws nothing, so flushing twice is harmless. Colour and flags need no
            // reset: zero columns make the next cell start a run and set them.
            rowPainter.drawRun(run);
            run.text.clear();
            run.glyphs.clear();
            run.positions.clear();
            run.glyphsComplete = true;
            run.ink = false;
            run.columns = 0;
        };
        // A line can also hold more cells than the screen is wide; the surplus is not drawn.
        const int used = std::min<int>(static_cast<int>(line.cells.size()), columns);
        ColourSource fgSource = ColourSource::foreground(blank);
        QColor fg;
        bool fgResolved = false;
        for (int col = 0; col < used; ++col) {
            const TerminalCell& cell = line.cells[static_cast<size_t>(col)];
            // The second half of a wide character, whose columns were counted with its first half.
            if (cell.ch == TerminalCell::continuation) continue;
            const ColourSource source = ColourSource::foreground(cell);
            // Before the first cell the source is a placeholder and the colour is unset, so even
            // an equal source must be resolved once.
            if (!fgResolved || source != fgSource) {
                fgResolved = true;
                fgSource = source;
                fg = c.colors.resolveForeground(cell);
                // On a reversed screen default text takes the background colour, matching the
                // swapped fill; cells with their own reverse flag keep the resolved colour.
                if (reverseScreen && !source.reverse && source.color.kind == TerminalColor::Kind::defaultColor)
                    fg = c.colors.background();
            }
            const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
            const std::u32string* extra = line.combiningAt(col);
            const bool simple = ch < 0x7F && cell.width == 1 && !extra;
            // A run must be one unbroken stretch with the same flags, underline and colour. In
            // "ab" followed by a wide character and "c", the run "ab" covers columns 0 and 1, the
            // wide character is its own run at column 2, and "c" starts a new one at column 4.
            if (!simple || run.columns == 0 || cell.flags != run.flags || cell.underline != run.underline
                || run.startColumn + run.columns != col || (source != run.source && fg != run.color)) {
                flush();
                run.startColumn = col;
                run.color = fg;
                run.flags = cell.flags;
                run.underline = cell.underline;
            }
            run.source = source;
            if (simple) {
                // Spaces go into the text although they get no glyph, so that later characters
                // keep their places when the run is drawn as a string.
                run.text.append(QChar(static_cast<char16_t>(ch)));
                if (ch != U' ') {
                    run.ink = true;
                    const quint32 glyph = c.glyphs ? c.glyphs->glyph(cell.flags, ch) : 0;
                    // One missing glyph turns the whole run to text; glyphs gathered so far are
                    // then ignored.
                    run.glyphsComplete = run.glyphsComplete && glyph != 0;
                    if (run.glyphsComplete) {
                        run.glyphs.append(glyph);
                        run.positions.append(QPointF(rowPainter.x(col), top + font.ascent()));
                    }
                }
            } else {
                run.text.append(QString::fromUcs4(&ch, 1));
                if (extra) run.text.append(QString::fromUcs4(extra->data(), static_cast<qsizetype>(extra->size())));
                run.ink = run.ink || ch != U' ' || extra;
                run.glyphsComplete = false; // wide, combined or beyond ASCII: shaped as text
            }
            // A width of 0 still takes up one column.
            run.columns += std::max<int>(cell.width, 1);
            // Drawn at once, so that its shaped width cannot shift the characters after it.
            if (!simple) flush();
        }
        // The run is shared by the rows; what is left must be drawn with this row's painter, not
        // the next one's.
        flush();

        // Cursor.
        if (row == cursorRow && engine.cursorVisible() && (c.cursorBlinkPhaseOn || !engine.cursorBlink())) {
            const QRectF cellRect(rowPainter.x(cursor.column), top, cellW, cellH);
            const QColor color = c.colors.cursor();
            switch (engine.cursorShape()) {
            case TerminalEngine::CursorShape::block:
                if (c.focused) {
                    painter.fillRect(cellRect, color);
                    const TerminalCell& cell = cellAt(cursor.column);
                    // The filled block has covered the character, so it is drawn again in the
                    // background colour; empty cells and wide second halves have nothing to
                    // redraw.
                    if (cell.ch != 0 && cell.ch != U' ' && cell.ch != TerminalCell::continuation) {
                        painter.setPen(c.colors.background());
                        painter.setFont(fontFor(font, cell.flags));
                        painter.drawText(QPointF(cellRect.left(), top + font.ascent()), QString::fromUcs4(&cell.ch, 1));
                    }
                } else {
                    painter.setPen(color);
                    painter.setBrush(Qt::NoBrush);
                    // The inset of half a pixel keeps a one-pixel outline inside the cell.
                    painter.drawRect(cellRect.adjusted(0.5, 0.5, -0.5, -0.5));
                }
                break;
            case TerminalEngine::CursorShape::underline:
                // For a cell from y = 40 that is 18 high, the bar fills y = 56 to 58.
                painter.fillRect(QRectF(cellRect.left(), cellRect.bottom() - 2, cellW, 2), color);
                break;
            case TerminalEngine::CursorShape::bar: painter.fillRect(QRectF(cellRect.left(), top, 2, cellH), color); break;
            }
        }
    }
}

} // namespace vorel
