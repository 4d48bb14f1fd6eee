/*
 * Reads back the text drawn between a remembered place and the cursor. Rows count the dropped
 * lines too, and textFrom subtracts them again to index the buffer. textSince and
 * TextReading::since make the same checks, but the second keeps its results by starting place.
 */
#include "Sessions/TerminalPlace.h"

#include "Terminal/TerminalEngine.h"

#include <algorithm>

namespace vorel {

TerminalPlace TerminalPlace::cursor(const TerminalEngine& terminal)
{
    const TerminalEngine::TextPosition at = terminal.cursor();
    return {terminal.linesDropped() + terminal.scrollbackCount() + at.line, at.column};
}

QString withoutSpace(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) kept.append(c);
    return kept;
}

int rowsFor(const TerminalEngine& terminal, const QString& text)
{
    // Each character counts as two cells: 100 characters on 80 columns give 200 / 80 = 2, plus 2,
    // so 4 rows.
    return int(text.size()) * 2 / std::max(terminal.columns(), 1) + 2;
}

namespace {

// Where textSince begins to read: the place, or the start of the oldest row
// it may read.
TerminalPlace readingStart(const TerminalPlace& cursor, TerminalPlace from, int rowLimit)
{
    // With the cursor on row 500 and a limit of 20, a start on row 450 becomes row 480, column 0.
    if (from.row < cursor.row - rowLimit) return {cursor.row - rowLimit, 0};
    return from;
}

std::optional<QString> textFrom(const TerminalEngine& terminal, const TerminalPlace& cursor, TerminalPlace first)
{
    const std::int64_t dropped = terminal.linesDropped();
    if (first.row < dropped) return std::nullopt;
    TerminalEngine::TextPosition end{cursor.column - 1, int(cursor.row - dropped)};
    // At column 0 the last cell before the cursor is the end of the row above.
    if (cursor.column == 0) end = {terminal.columns() - 1, end.line - 1};
    const TerminalEngine::TextPosition start{first.column, int(first.row - dropped)};
    if (end.line < start.line || (end.line == start.line && end.column < start.column)) return QString();
    return withoutSpace(terminal.textBetween(start, end));
}

} // namespace

std::optional<QString> textSince(const TerminalEngine& terminal, TerminalPlace from, int rowLimit)
{
    if (terminal.alternateScreen()) return std::nullopt;
    const TerminalPlace cursor = TerminalPlace::cursor(terminal);
    if (cursor <= from) return QString();
    return textFrom(terminal, cursor, readingStart(cursor, from, rowLimit));
}

std::optional<QString> TextReading::since(TerminalPlace from, int rowLimit)
{
    if (terminal_.alternateScreen()) return std::nullopt;
    const TerminalPlace cursor = TerminalPlace::cursor(terminal_);
    if (cursor <= from) return QString();
    const TerminalPlace first = readingStart(cursor, from, rowLimit);
    // Compared after clamping, so places cut to the same row share one entry; a failed read is
    // kept too.
    for (const auto& [place, text] : read_)
        if (place == first) return text;
    read_.emplace_back(first, textFrom(terminal_, cursor, first));
    return read_.back().second;
}

} // namespace vorel
