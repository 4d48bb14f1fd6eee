#pragma once

#include "Terminal/TerminalSelection.h"

#include <QString>

#include <optional>
#include <utility>

namespace vorel {

class TerminalEngine;

// Finds text in a terminal's scrollback and screen, one line at a time.
class TerminalSearch {
public:
    using Match = std::pair<TerminalSelection::Point, TerminalSelection::Point>; // both ends included

    // The first match after `from` (or the last one before it, backwards),
    // wrapping around the buffer once.
    static std::optional<Match> find(const TerminalEngine& engine, const QString& text, TerminalSelection::Point from,
        bool backwards, Qt::CaseSensitivity sensitivity);
};

} // namespace vorel
