/*
 * Holds the fixed table of browsers and finds a row by program path with a linear search.
 */
#include "BrowserLink/KnownBrowsers.h"

#include <array>

namespace vorel {

namespace {

constexpr std::array<KnownBrowser, 6> table{{
    {"Google Chrome", "google-chrome.desktop", "/opt/google/chrome/chrome"},
    {"Google Chrome Beta", "google-chrome-beta.desktop", "/opt/google/chrome-beta/chrome"},
    {"Google Chrome Dev", "google-chrome-unstable.desktop", "/opt/google/chrome-unstable/chrome"},
    {"Chromium", "chromium.desktop", "/usr/lib/chromium/chromium"},
    {"Firefox", "firefox.desktop", "/usr/lib/firefox/firefox"},
    {"Firefox ESR", "firefox-esr.desktop", "/usr/lib/firefox-esr/firefox-esr"},
}};

} // namespace

std::span<const KnownBrowser> knownBrowsers()
{
    // The table has static storage, so spans and row pointers taken from it stay valid while the
    // program runs.
    return table;
}

const KnownBrowser* knownBrowserForExecutable(std::string_view path)
{
    // The comparison is exact and resolves no links, so the path must be spelled as in the table.
    for (const KnownBrowser& browser : table)
        if (browser.executable == path) return &browser;
    return nullptr;
}

} // namespace vorel
