#include "Sessions/CommandStartWatch.h"

#include "Terminal/TerminalEngine.h"

#include <algorithm>

namespace vorel {

namespace {

// Characters at the end of a command compared with the screen: enough to
// tell its echo from output, and few enough that a pasted line of any length
// costs a few rows per line feed.
constexpr qsizetype comparedTail = 256;

QString withoutSpace(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace()) kept.append(c);
    return kept;
}

} // namespace

std::int64_t CommandStartWatch::absoluteCursorRow(const TerminalEngine& terminal)
{
    return terminal.linesDropped() + terminal.scrollbackCount() + terminal.cursor().line;
}

void CommandStartWatch::submitted(const TerminalEngine& terminal, const QUuid& entryId, const QString& command)
{
    entryId_ = entryId;
    command_ = withoutSpace(command).right(comparedTail);
    submissionRow_ = absoluteCursorRow(terminal);
    lineFeeds_ = 0;
}

bool CommandStartWatch::echoEndsAboveCursor(const TerminalEngine& terminal, const QString& command)
{
    const QString wanted = withoutSpace(command).right(comparedTail);
    if (wanted.isEmpty()) return false;
    const int endedLine = terminal.scrollbackCount() + terminal.cursor().line - 1;
    if (endedLine < 0) return false;
    // Wide characters take two cells; one more row for the prompt's share.
    const int rowsNeeded = int(wanted.size()) * 2 / std::max(terminal.columns(), 1) + 2;
    const int firstLine = std::max(0, endedLine - rowsNeeded + 1);
    const QString shown = terminal.textBetween({0, firstLine}, {terminal.columns() - 1, endedLine});
    return withoutSpace(shown).endsWith(wanted);
}

std::optional<CommandStartWatch::Start> CommandStartWatch::lineFeed(const TerminalEngine& terminal)
{
    if (!entryId_ || terminal.alternateScreen()) return std::nullopt;
    if (echoEndsAboveCursor(terminal, command_)) return settle(absoluteCursorRow(terminal));
    if (++lineFeeds_ >= lineFeedLimit) return settle(submissionRow_ + 1);
    return std::nullopt;
}

std::optional<CommandStartWatch::Start> CommandStartWatch::commandExecuted(const TerminalEngine& terminal)
{
    if (!entryId_) return std::nullopt;
    // At the start of a row the output begins there; after a prompt whose
    // line was not echoed it begins beside it, and the row below is taken
    // as when nothing marks the start.
    const std::int64_t row = absoluteCursorRow(terminal);
    return settle(terminal.cursor().column == 0 ? row : row + 1);
}

std::optional<CommandStartWatch::Start> CommandStartWatch::takeAtSubmission()
{
    if (!entryId_) return std::nullopt;
    return settle(submissionRow_ + 1);
}

std::optional<CommandStartWatch::Start> CommandStartWatch::settle(std::int64_t row)
{
    Start start{*entryId_, row};
    entryId_.reset();
    return start;
}

} // namespace vorel
