#pragma once

#include "BrowserLink/KnownBrowsers.h"

#include <optional>

namespace vorel {

// Who started this program: its parent process, which must run the program
// file of a known browser. Nothing when the parent is init (or none), is not
// in the table, or exited while it was being examined (its process id may
// then belong to another program).
std::optional<KnownBrowser> identifyCaller();

} // namespace vorel
