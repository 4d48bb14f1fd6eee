#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace vorel {

class TerminalEngine;

// Finds the row where a submitted command's output begins. The row below the
// cursor at the moment of submission is right only when the shell has
// already echoed the whole line; a command typed for the user, or a line sent
// over a slow link, is submitted before its echo arrives, and when the line
// is longer than a row that row holds the tail of the echo. So the start is
// taken, whichever comes first, from the shell's "command executed" mark
// (OSC 133 C), or from the line feed that ends the echoed command. Without
// either (no marks, echo off) it is the row below the cursor at submission.
class CommandStartWatch {
public:
    // Line feeds looked at for the echo before the watch settles for the row
    // at submission: the echo ends at the first one, unless a pasted line
    // still waits behind another command.
    static constexpr int lineFeedLimit = 64;

    struct Start {
        QUuid entryId;
        std::int64_t row = 0; // absolute: the engine's dropped-line count plus the line index
    };

    // A line was submitted for the entry while the cursor stood on that
    // absolute row (its echo may have been judged later).
    void submitted(std::int64_t cursorRow, const QUuid& entryId, const QString& command);
    bool waiting() const { return entryId_.has_value(); }
    void cancel() { entryId_.reset(); }

    // A line feed has been drawn: the start when the line it ended shows the
    // command (or when no echo came within the limit).
    std::optional<Start> lineFeed(const TerminalEngine& terminal);
    // The shell's mark that the command runs now: its output begins here.
    std::optional<Start> commandExecuted(const TerminalEngine& terminal);
    // The command ended before anything told where its output began.
    std::optional<Start> takeAtSubmission();

    // Whether the rows that end just above the cursor show the command,
    // however the terminal wrapped it: white space is not compared, since
    // rows lose their trailing blanks.
    static bool echoEndsAboveCursor(const TerminalEngine& terminal, const QString& command);

private:
    std::optional<Start> settle(std::int64_t row);

    std::optional<QUuid> entryId_;
    QString command_;
    std::int64_t submissionRow_ = 0;
    int lineFeeds_ = 0;
};

} // namespace vorel
