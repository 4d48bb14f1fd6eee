#pragma once

#include <span>
#include <string_view>

namespace vorel {

// A browser whose native-messaging requests Vorel serves, found by the program
// file its main process runs. The application and the native-messaging host
// both read this one table.
struct KnownBrowser {
    std::string_view name;       // display name, sent in the handshake and shown in consent prompts
    std::string_view desktopId;  // the browser's desktop entry, to open an address in the same browser
    std::string_view executable; // absolute path of its main process's program file
};

// Google Chrome (stable, beta, dev), Chromium as Debian ships it (its
// /usr/bin/chromium is a script that runs the program below), Firefox from
// Mozilla's package and Firefox ESR as Debian ships it.
std::span<const KnownBrowser> knownBrowsers();

// The row whose executable is exactly path; null when none is.
const KnownBrowser* knownBrowserForExecutable(std::string_view path);

} // namespace vorel
