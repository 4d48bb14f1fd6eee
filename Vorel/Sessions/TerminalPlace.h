#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vorel {

class TerminalEngine;

// A place on a terminal's main buffer that survives scrolling: the absolute
// row (the engine's dropped-line count plus the line index) and the column.
struct TerminalPlace {
    std::int64_t row = 0;
    int column = 0;

    static TerminalPlace cursor(const TerminalEngine& terminal);
    auto operator<=>(const TerminalPlace&) const = default;
};

// The text drawn from a place up to the cursor (not under it), without
// white space, reading at most `rowLimit` rows above the cursor's row. None
// when the rows to read have left the buffer or the alternate screen is
// shown.
std::optional<QString> textSince(const TerminalEngine& terminal, TerminalPlace from, int rowLimit);

// textSince for many places on one terminal as it stands now, each stretch
// of rows read once: lines whose start has scrolled above their look-back
// all read the same rows. Good only until the terminal changes.
class TextReading {
public:
    explicit TextReading(const TerminalEngine& terminal) : terminal_(terminal) {}
    std::optional<QString> since(TerminalPlace from, int rowLimit);

private:
    const TerminalEngine& terminal_;
    std::vector<std::pair<TerminalPlace, std::optional<QString>>> read_; // by the place reading began
};

// Rows give up their trailing blanks and wrap anywhere: text drawn on a
// terminal is compared with what was typed without white space.
QString withoutSpace(const QString& text);

// Rows a typed text can take on the terminal, with wide characters and the
// prompt's share of the first row.
int rowsFor(const TerminalEngine& terminal, const QString& text);

} // namespace vorel
