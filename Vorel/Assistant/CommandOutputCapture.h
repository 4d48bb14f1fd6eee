#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <utility>

namespace vorel {

class TerminalEngine;

// Collects what one command printed in a terminal, for its history entry.
// Begun when a command line is submitted (remembering the row below it),
// finished when the shell reports the command's end or the next line is
// submitted (reading up to the row above the cursor). Rows are absolute:
// the engine's dropped-line count plus the line index, so they survive
// scrolling. One per session, main thread.
class CommandOutputCapture {
public:
    static constexpr int maxLines = 500;
    static constexpr int maxCharacters = 65536;

    // Starts a capture for the entry, or, when the view is scrolled back or a
    // full-screen program holds the alternate screen, cancels any capture.
    void begin(const TerminalEngine& terminal, bool atBottom, const QUuid& entryId);
    // Starts a capture whose output begins at that absolute row, found by
    // whoever watched the command's echo.
    void beginAt(std::int64_t startRow, const QUuid& entryId);
    // Ends the capture; the entry id and its trimmed output, or none when
    // nothing could be captured.
    // `promptRow`: the absolute row of the prompt that ends the output, when
    // the cursor has moved on since (the next line was judged later).
    std::optional<std::pair<QUuid, QString>> finish(const TerminalEngine& terminal, bool atBottom,
        std::optional<std::int64_t> promptRow = std::nullopt);
    bool isCapturing() const { return startRow_.has_value(); }

    // Drops blank lines at the end and bounds the text to 500 lines and
    // 65,536 characters, noting a cut with "Output truncated".
    static QString trimOutput(const QString& text);

private:
    static std::int64_t cursorRow(const TerminalEngine& terminal);

    std::optional<std::int64_t> startRow_;
    std::optional<QUuid> entryId_;
};

} // namespace vorel
