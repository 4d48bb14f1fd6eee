/*
 * Remembers the row where a command's output begins and later reads the rows from there up to the
 * new prompt as that entry's output. Rows are counted from the first line the terminal ever held,
 * so a remembered row stays right while old lines are dropped. One capture is pending at a time: a
 * new begin replaces it and finish uses it up, whether or not text comes out.
 */
#include "Assistant/CommandOutputCapture.h"

#include "Terminal/TerminalEngine.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vorel {

namespace {
bool isBlank(const QString& line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    });
}
} // namespace

std::int64_t CommandOutputCapture::cursorRow(const TerminalEngine& terminal)
{
    return std::int64_t(terminal.displayOffset()) + terminal.linesDropped() + terminal.cursor().line;
}

void CommandOutputCapture::begin(const TerminalEngine& terminal, bool atBottom, const QUuid& entryId)
{
    // No row can be fixed here, so an earlier capture is cleared too; otherwise the next finish
    // would credit its output to the old entry.
    if (!atBottom || terminal.alternateScreen()) {
        startRow_.reset();
        entryId_.reset();
        return;
    }
    startRow_ = cursorRow(terminal) + 1;
    entryId_ = entryId;
}

void CommandOutputCapture::beginAt(std::int64_t startRow, const QUuid& entryId)
{
    startRow_ = startRow;
    entryId_ = entryId;
}

std::optional<std::pair<QUuid, QString>> CommandOutputCapture::finish(const TerminalEngine& terminal, bool atBottom,
    std::optional<std::int64_t> promptRow)
{
    const auto start = startRow_;
    const auto entry = entryId_;
    startRow_.reset();
    entryId_.reset();
    if (!start || !entry || !atBottom || terminal.alternateScreen()) return std::nullopt;

    const std::int64_t linesTop = terminal.linesDropped();
    const std::int64_t first = std::max(*start, linesTop); // rows already dropped are lost
    const std::int64_t last = promptRow.value_or(cursorRow(terminal)) - 1; // the cursor stands on the new prompt
    if (last < first) return std::nullopt;

    // Back to rows of the present buffer: row 506 with 200 lines dropped is buffer row 306.
    const QString text = terminal.textBetween({0, int(first - linesTop)},
        {terminal.columns() - 1, int(last - linesTop)});
    const QString trimmed = trimOutput(text);
    if (trimmed.isEmpty()) return std::nullopt;
    return std::make_pair(*entry, trimmed);
}

QString CommandOutputCapture::trimOutput(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && isBlank(lines.back())) lines.removeLast();
    if (lines.isEmpty()) return QString();
    bool cut = false;
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        cut = true;
    }
    QString joined = lines.join(QLatin1Char('\n'));
    // Counted in user-perceived characters, so a cut never splits one.
    if (joined.size() > maxCharacters) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, joined);
        int count = 0;
        qsizetype position = 0;
        while (count < maxCharacters) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0) break;
            position = next;
            ++count;
        }
        // Text of exactly maxCharacters characters ends with `position` at its end, so it is kept
        // whole and gets no truncation note.
        if (position < joined.size() && count == maxCharacters) {
            joined.truncate(position);
            cut = true;
        }
    }
    if (cut) joined += QStringLiteral("\nOutput truncated");
    return joined;
}

} // namespace vorel
