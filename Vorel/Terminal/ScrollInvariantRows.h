#pragma once

#include <cstdint>

namespace vorel {

class TerminalEngine;

// Finds how many lines have been dropped from the top of a terminal's
// current buffer ("lines top") by probing its look-up by absolute row, so
// that absolute rows can be turned into line indices and back. The cached
// value only moves forward while a buffer lives; seeing row 0 again means the
// buffer started afresh.
class ScrollInvariantRows {
public:
    std::int64_t linesTop(const TerminalEngine& engine);

    std::int64_t cachedLinesTop = 0;
    std::int64_t probeLimit = 1'000'000;
};

} // namespace vorel
