/*
 * Finds the next or previous occurrence of a string in the terminal buffer, starting at a given
 * cell and wrapping once. Each line visited is turned into plain text with a map from text unit
 * back to column; the search runs on the text, and the map turns a hit into cell positions. A
 * match therefore lies within one row. Row numbers are absolute: they count the lines already
 * dropped.
 */
#include "Terminal/TerminalSearch.h"

#include "Terminal/TerminalEngine.h"

#include <vector>

namespace vorel {

namespace {

// A line's text and, for each UTF-16 unit of it, the column it came from.
struct LineText {
    QString text;
    std::vector<int> columns;
};

LineText lineText(const TerminalEngine& engine, int index)
{
    TerminalLine line;
    engine.readLine(index, line);
    LineText out;
    for (int col = 0; col < static_cast<int>(line.cells.size()); ++col) {
        const TerminalCell& cell = line.cells[static_cast<size_t>(col)];
        if (cell.ch == TerminalCell::continuation) continue;
        const char32_t ch = cell.ch == 0 ? U' ' : cell.ch;
        QString piece = QString::fromUcs4(&ch, 1);
        if (const std::u32string* extra = line.combiningAt(col))
            piece += QString::fromUcs4(extra->data(), static_cast<qsizetype>(extra->size()));
        out.text += piece;
        // A character outside the BMP or with combining marks gives several units, which share one
        // column: e plus one accent at column 4 adds 4 twice.
        out.columns.insert(out.columns.end(), static_cast<size_t>(piece.size()), col);
    }
    return out;
}

} // namespace

std::optional<TerminalSearch::Match> TerminalSearch::find(const TerminalEngine& engine, const QString& text,
    TerminalSelection::Point from, bool backwards, Qt::CaseSensitivity sensitivity)
{
    if (text.isEmpty()) return std::nullopt;
    const std::int64_t top = engine.linesDropped();
    const int count = engine.lineCount();
    const int start = static_cast<int>(std::clamp<std::int64_t>(from.row - top, 0, count - 1));
    // The start line comes up twice, first only on the wanted side of `from`, at the end in full,
    // hence <=. With 5 lines and start 3, forward visits 3, 4, 0, 1, 2, 3.
    for (int step = 0; step <= count; ++step) {
        const int index = backwards ? (start - step + count) % count : (start + step) % count;
        const LineText line = lineText(engine, index);
        const std::int64_t row = top + index;
        qsizetype at = -1;
        if (backwards) {
            // The last place a match can start; never the text's size, where
            // lastIndexOf would match against the terminating NUL.
            qsizetype limit = line.text.size() - text.size();
            if (step == 0) { // only matches that start before `from`
                qsizetype before = 0;
                while (before < static_cast<qsizetype>(line.columns.size()) && line.columns[static_cast<size_t>(before)] < from.column) ++before;
                limit = std::min(limit, before - 1);
            }
            // A negative position would make lastIndexOf count from the end of the text.
            if (limit < 0) continue;
            at = line.text.lastIndexOf(text, limit, sensitivity);
        } else {
            qsizetype first = 0;
            if (step == 0) { // only matches that start after `from`
                while (first < static_cast<qsizetype>(line.columns.size()) && line.columns[static_cast<size_t>(first)] <= from.column) ++first;
            }
            at = line.text.indexOf(text, first, sensitivity);
        }
        if (at < 0 || at + text.size() > static_cast<qsizetype>(line.columns.size())) continue;
        const int firstColumn = line.columns[static_cast<size_t>(at)];
        const int lastColumn = line.columns[static_cast<size_t>(at + text.size() - 1)];
        return Match{{row, firstColumn}, {row, lastColumn}};
    }
    return std::nullopt;
}

} // namespace vorel
