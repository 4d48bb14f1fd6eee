#include "Sessions/CommandStartWatch.h"

#include "Sessions/TerminalPlace.h"
#include "Terminal/TerminalEngine.h"

#include <algorithm>

namespace vorel {

namespace {

// Characters at the end of a command compared with the screen: enough to
// tell its echo from output, and few enough that a pasted line of any length
// costs a few rows per line feed.
constexpr qsizetype comparedTail = 256;

} // namespace

void CommandStartWatch::submitted(std::int64_t cursorRow, const QUuid& entryId, const QString& command)
{
    entryId_ = entryId;
    command_ = withoutSpace(command).right(comparedTail);
    submissionRow_ = cursorRow;
    lineFeeds_ = 0;
}

bool CommandStartWatch::echoEndsAboveCursor(const TerminalEngine& terminal, const QString& command)
{
    const QString wanted = withoutSpace(command).right(comparedTail);
    if (wanted.isEmpty()) return false;
    const int endedLine = terminal.scrollbackCount() + terminal.cursor().line - 1;
    if (endedLine < 0) return false;
    const int rowsNeeded = rowsFor(terminal, wanted);
    const int firstLine = std::max(0, endedLine - rowsNeeded + 1);
    const QString shown = terminal.textBetween({0, firstLine}, {terminal.columns() - 1, endedLine});
    return withoutSpace(shown).endsWith(wanted);
}

std::optional<CommandStartWatch::Start> CommandStartWatch::lineFeed(const TerminalEngine& terminal)
{
    if (!entryId_ || terminal.alternateScreen()) return std::nullopt;
    if (echoEndsAboveCursor(terminal, command_)) return settle(TerminalPlace::cursor(terminal).row);
    if (++lineFeeds_ >= lineFeedLimit) return settle(submissionRow_ + 1);
    return std::nullopt;
}

std::optional<CommandStartWatch::Start> CommandStartWatch::commandExecuted(const TerminalEngine& terminal)
{
    if (!entryId_) return std::nullopt;
    // At the start of a row the output begins there; after a prompt whose
    // line was not echoed it begins beside it, and the row below is taken
    // as when nothing marks the start.
    const std::int64_t row = TerminalPlace::cursor(terminal).row;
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
