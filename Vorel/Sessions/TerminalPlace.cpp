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
    return int(text.size()) * 2 / std::max(terminal.columns(), 1) + 2;
}

std::optional<QString> textSince(const TerminalEngine& terminal, TerminalPlace from, int rowLimit)
{
    if (terminal.alternateScreen()) return std::nullopt;
    const std::int64_t dropped = terminal.linesDropped();
    const TerminalPlace cursor = TerminalPlace::cursor(terminal);
    if (cursor <= from) return QString();
    TerminalPlace first = from;
    if (first.row < cursor.row - rowLimit) first = {cursor.row - rowLimit, 0};
    if (first.row < dropped) return std::nullopt;
    TerminalEngine::TextPosition end{cursor.column - 1, int(cursor.row - dropped)};
    if (cursor.column == 0) end = {terminal.columns() - 1, end.line - 1};
    const TerminalEngine::TextPosition start{first.column, int(first.row - dropped)};
    if (end.line < start.line || (end.line == start.line && end.column < start.column)) return QString();
    return withoutSpace(terminal.textBetween(start, end));
}

} // namespace vorel
