/*
 * Moves the cached top forward one row at a time until the engine has a line there; after
 * probeLimit misses, the next call resumes where this one stopped.
 */
#include "Terminal/ScrollInvariantRows.h"

#include "Terminal/TerminalEngine.h"

namespace vorel {

std::int64_t ScrollInvariantRows::linesTop(const TerminalEngine& engine)
{
    if (cachedLinesTop >= 1 && engine.hasLineAtAbsoluteRow(0)) {
        cachedLinesTop = 0;
        return 0;
    }
    if (engine.hasLineAtAbsoluteRow(cachedLinesTop)) return cachedLinesTop;
    for (std::int64_t step = 0; step < probeLimit; ++step) {
        ++cachedLinesTop;
        if (engine.hasLineAtAbsoluteRow(cachedLinesTop)) break;
    }
    return cachedLinesTop;
}

} // namespace vorel
